/* SPDX-License-Identifier: Apache-2.0 */
/* The SKF types header compiles as C; its layout checks run here too. */
#include <stddef.h>

#include "skf_types.h"

size_t skf_c_devinfo_size(void) { return sizeof(DEVINFO); }
size_t skf_c_cipher_header(void) { return offsetof(ECCCIPHERBLOB, Cipher); }
