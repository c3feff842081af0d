# SPDX-License-Identifier: Apache-2.0
"""A Python SKF client on ctypes (standard library only), run under
tokemu-run with one emulated token and the scripted pop-up program:
structure layouts, the exported names, the device list, the device
information byte for byte, the single-token additions, PIN verification
(wrong then cancelled with the tries left, then right), the PIN information,
and the device-event wait: cancelled from another thread, a removal and an
arrival driven through tokemu-ctl.

    python3 skf_client.py LIBRARY TOKEMU_CTL
"""
import ctypes
import subprocess
import sys
import threading
import time

SAR_OK = 0
SAR_FAIL = 0x0A000001
SAR_USER_CANCELLED = 0x0A000F02

ULONG = ctypes.c_uint32
BOOL = ctypes.c_uint8
HANDLE = ctypes.c_void_p


class DEVINFO(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("Version", ctypes.c_uint8 * 2), ("Manufacturer", ctypes.c_char * 64),
                ("Issuer", ctypes.c_char * 64), ("Label", ctypes.c_char * 32),
                ("SerialNumber", ctypes.c_char * 32), ("HWVersion", ctypes.c_uint8 * 2),
                ("FirmwareVersion", ctypes.c_uint8 * 2), ("AlgSymCap", ULONG),
                ("AlgAsymCap", ULONG), ("AlgHashCap", ULONG), ("DevAuthAlgId", ULONG),
                ("TotalSpace", ULONG), ("FreeSpace", ULONG), ("MaxECCBufferSize", ULONG),
                ("MaxBufferSize", ULONG), ("Reserved", ctypes.c_uint8 * 64)]


class RSAPUBLICKEYBLOB(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("AlgID", ULONG), ("BitLen", ULONG), ("Modulus", ctypes.c_uint8 * 256),
                ("PublicExponent", ctypes.c_uint8 * 4)]


class ECCPUBLICKEYBLOB(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("BitLen", ULONG), ("XCoordinate", ctypes.c_uint8 * 64),
                ("YCoordinate", ctypes.c_uint8 * 64)]


class ECCSIGNATUREBLOB(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("r", ctypes.c_uint8 * 64), ("s", ctypes.c_uint8 * 64)]


class ECCCIPHERBLOB(ctypes.Structure):
    _pack_ = 1
    _fields_ = [("XCoordinate", ctypes.c_uint8 * 64), ("YCoordinate", ctypes.c_uint8 * 64),
                ("HASH", ctypes.c_uint8 * 32), ("CipherLen", ULONG), ("Cipher", ctypes.c_uint8 * 1)]


failures = []


def check(what, actual, expected):
    if actual == expected:
        print(f"ok   {what}")
        return
    if isinstance(actual, bytes) and isinstance(expected, bytes):
        at = next((i for i, (a, e) in enumerate(zip(actual, expected)) if a != e),
                  min(len(actual), len(expected)))
        detail = (f"first difference at byte {at}: got {actual[at:at + 16].hex()}, "
                  f"expected {expected[at:at + 16].hex()}")
    else:
        detail = f"got {actual!r}, expected {expected!r}"
    failures.append(f"{what}: {detail}")
    print(f"FAIL {what}: {detail}")


def field(text, size):
    return text.encode() + bytes(size - len(text))


def expected_devinfo(serial):
    u32 = lambda v: v.to_bytes(4, "little")
    return (bytes([1, 0]) + field("VORN", 64) + field("VORN USBKEY", 64) + field("VORN_UKEY", 32) +
            field(serial, 32) + bytes([1, 0, 1, 0]) +
            b"".join(u32(v) for v in (0x102, 0x20400, 1, 0x101, 1024, 0, 64, 2048)) +
            field("VORN_UKEY|1.0.0.1", 64))


def load(path):
    lib = ctypes.CDLL(path)
    sigs = {
        "SKF_EnumDev": [BOOL, ctypes.c_char_p, ctypes.POINTER(ULONG)],
        "SKF_GetDevInfo": [HANDLE, ctypes.POINTER(DEVINFO)],
        "SKF_OpenApplication": [HANDLE, ctypes.c_char_p, ctypes.POINTER(HANDLE)],
        "SKF_VerifyPIN": [HANDLE, ULONG, ctypes.c_char_p, ctypes.POINTER(ULONG)],
        "SKF_GetPINInfo": [HANDLE, ULONG, ctypes.POINTER(ULONG), ctypes.POINTER(ULONG),
                           ctypes.POINTER(ctypes.c_uint8)],
        "SKF_WaitForDevEvent": [ctypes.c_char_p, ctypes.POINTER(ULONG), ctypes.POINTER(ULONG)],
        "SKF_CancelWaitForDevEvent": [],
        "SKF_DisConnectDev": [HANDLE],
        "GetUsbkeySN": [ctypes.c_char_p, ctypes.POINTER(ULONG)],
        "_Z10ConnectKeyPPv": [ctypes.POINTER(HANDLE)],
    }
    for name, args in sigs.items():
        fn = getattr(lib, name)
        fn.argtypes = args
        fn.restype = ULONG
    return lib


def layouts():
    check("DEVINFO size", ctypes.sizeof(DEVINFO), 294)
    check("DEVINFO.SerialNumber offset", DEVINFO.SerialNumber.offset, 162)
    check("DEVINFO.Reserved offset", DEVINFO.Reserved.offset, 230)
    check("RSAPUBLICKEYBLOB size", ctypes.sizeof(RSAPUBLICKEYBLOB), 268)
    check("ECCPUBLICKEYBLOB size", ctypes.sizeof(ECCPUBLICKEYBLOB), 132)
    check("ECCSIGNATUREBLOB size", ctypes.sizeof(ECCSIGNATUREBLOB), 128)
    check("ECCCIPHERBLOB header", ECCCIPHERBLOB.Cipher.offset, 164)


def names(lib):
    for plain in ("SKF_InitDevice", "ConnectKey"):
        check(f"{plain} only under its C++ name", hasattr(lib, plain), False)
    check("_Z14SKF_InitDevicePv exported", hasattr(lib, "_Z14SKF_InitDevicePv"), True)
    flag = ctypes.c_uint8.in_dll(lib, "g_bWaitEvent")
    check("g_bWaitEvent starts at 0", flag.value, 0)


def devices(lib):
    size = ULONG(0)
    check("EnumDev size query", lib.SKF_EnumDev(1, None, ctypes.byref(size)), SAR_OK)
    buf = ctypes.create_string_buffer(size.value)
    check("EnumDev", lib.SKF_EnumDev(1, buf, ctypes.byref(size)), SAR_OK)
    check("name list", buf.raw[:size.value], b"/dev/sg0\0\0")

    dev = HANDLE()
    check("ConnectKey", lib._Z10ConnectKeyPPv(ctypes.byref(dev)), SAR_OK)
    check("first device handle", dev.value, 0x80100000)
    info = DEVINFO()
    check("GetDevInfo", lib.SKF_GetDevInfo(dev, ctypes.byref(info)), SAR_OK)
    check("DEVINFO bytes", bytes(info), expected_devinfo("EMU0000000000001"))

    length = ULONG(0)
    check("GetUsbkeySN size", lib.GetUsbkeySN(None, ctypes.byref(length)), SAR_OK)
    check("serial length", length.value, 17)
    sn = ctypes.create_string_buffer(length.value)
    check("GetUsbkeySN", lib.GetUsbkeySN(sn, ctypes.byref(length)), SAR_OK)
    check("serial", sn.value, b"EMU0000000000001")
    return dev


def pins(lib, dev):
    app = HANDLE()
    check("OpenApplication",
          lib.SKF_OpenApplication(dev, b"SAVIX_APPLICATION_SM2", ctypes.byref(app)), SAR_OK)
    tries = ULONG(99)
    # The pop-up answers a wrong PIN, is told the tries left and is cancelled.
    check("VerifyPIN wrong, then cancelled",
          lib.SKF_VerifyPIN(app, 1, b"x", ctypes.byref(tries)), SAR_USER_CANCELLED)
    check("tries left after one wrong PIN", tries.value, 5)
    check("VerifyPIN right", lib.SKF_VerifyPIN(app, 1, b"x", ctypes.byref(tries)), SAR_OK)
    most, left = ULONG(0), ULONG(0)
    flag = (ctypes.c_uint8 * 2)(0xAA, 0xAA)
    check("GetPINInfo", lib.SKF_GetPINInfo(app, 1, ctypes.byref(most), ctypes.byref(left), flag),
          SAR_OK)
    check("PIN information", (most.value, left.value, flag[0], flag[1]), (6, 6, 1, 0xAA))


class Waiter(threading.Thread):
    def __init__(self, lib):
        super().__init__(daemon=True)
        self.lib = lib
        self.name_buf = ctypes.create_string_buffer(64)
        self.length = ULONG(64)
        self.event = ULONG(0)
        self.rv = None

    def run(self):
        self.rv = self.lib.SKF_WaitForDevEvent(self.name_buf, ctypes.byref(self.length),
                                               ctypes.byref(self.event))


def started(lib, waiter):
    """Starts the wait and returns once it runs (it sets the exported flag)."""
    flag = ctypes.c_uint8.in_dll(lib, "g_bWaitEvent")
    flag.value = 0
    waiter.start()
    while flag.value == 0:
        time.sleep(0.01)


def events(lib, ctl):
    waiter = Waiter(lib)
    started(lib, waiter)
    check("CancelWaitForDevEvent", lib.SKF_CancelWaitForDevEvent(), SAR_OK)
    waiter.join(30)
    check("cancelled wait", waiter.rv, SAR_FAIL)

    # A change made before the wait took its first look is not an event for
    # it; the opposite change then is.
    for action, undo, event in (("remove", "insert", 2), ("insert", "remove", 1)):
        waiter = Waiter(lib)
        started(lib, waiter)
        subprocess.run([ctl, action, "0"], check=True, stdout=subprocess.DEVNULL)
        waiter.join(5)
        expected = event
        if waiter.is_alive():
            subprocess.run([ctl, undo, "0"], check=True, stdout=subprocess.DEVNULL)
            waiter.join(30)
            expected = 3 - event
            subprocess.run([ctl, action, "0"], check=True, stdout=subprocess.DEVNULL)
        check(f"wait after {action}", (waiter.rv, waiter.event.value, waiter.name_buf.value,
                                       waiter.length.value), (SAR_OK, expected, b"/dev/sg0", 9))


def main():
    lib = load(sys.argv[1])
    layouts()
    names(lib)
    dev = devices(lib)
    pins(lib, dev)
    events(lib, sys.argv[2])
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("Python client: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
