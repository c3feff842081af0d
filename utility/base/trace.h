// SPDX-License-Identifier: Apache-2.0
// Utility layer: trace hooks. The system keeps no log: every hook is empty,
// formats nothing and writes nothing. Callers still must never pass a PIN,
// a key or other secret material to them.
#pragma once

class LogObj {
public:
    LogObj(const char* /*function*/, const int* /*result*/) {}
    LogObj(const LogObj&) = delete;
    LogObj& operator=(const LogObj&) = delete;
};

inline void LogSKF(const char* /*format*/, ...) {}
inline void LogDataSKF(const char* /*label*/, const unsigned char* /*data*/, int /*length*/) {}
inline void LogToken(const char* /*format*/, ...) {}
inline void LogDataToken(const char* /*label*/, const unsigned char* /*data*/, int /*length*/) {}
