#!/usr/bin/python3
"""libzavrel through its C ABI alone: Python's ctypes loads the .so and calls exported functions,
with string lists and a progress receiver built from ctypes callbacks.

    ctypes_test.py PATH_TO_libzavrel.so
"""
import ctypes
import os
import sys
import tempfile
import unittest

LIB = None

CLEAR = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
SET_TEXT = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
APPEND = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p)
POST = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_uint32)


class ZvStringList(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("clear", CLEAR), ("set_text", SET_TEXT), ("append", APPEND)]


class ZvReceiver(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("post", POST)]


class PyList:
    """A ZvStringList whose three operations are Python callbacks."""

    def __init__(self):
        self.items = []

        def clear(_context):
            self.items = []

        def set_text(_context, text):
            text = text.decode("cp1251")
            self.items = text.replace("\r\n", "\n").replace("\r", "\n").split("\n")
            if self.items and self.items[-1] == "":
                self.items.pop()

        def append(_context, line):
            self.items.append(line.decode("cp1251"))

        self._callbacks = (CLEAR(clear), SET_TEXT(set_text), APPEND(append))
        self.struct = ZvStringList(None, *self._callbacks)


def register_message(name):
    """zv_register_message of zavrel.h, written again in Python."""
    crc = 0xFFFF
    for byte in name.encode():
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return 0xC000 | (crc & 0x3FFF)


def buffer(size=256):
    """(char buffer, char* variable) - pass ctypes.byref(variable) where zavrel.h wants char**."""
    data = ctypes.create_string_buffer(size)
    return data, ctypes.c_char_p(ctypes.addressof(data))


def declare(lib):
    u32, i32, u16p = ctypes.c_uint32, ctypes.c_int32, ctypes.POINTER(ctypes.c_uint16)
    out = ctypes.POINTER(ctypes.c_char_p)
    lst = ctypes.POINTER(ZvStringList)
    sig = {
        "EX_CreateCOM": ([], ctypes.c_void_p),
        "EX_FreeCOM": ([ctypes.POINTER(ctypes.c_void_p)], i32),
        "EX_SetBaudRate": ([ctypes.c_void_p, u32], i32),
        "EX_GetBaudRate": ([ctypes.c_void_p, u16p], i32),
        "EX_GetTimeout": ([ctypes.c_void_p, u16p], i32),
        "EX_OpenCOM": ([ctypes.c_void_p, ctypes.c_char_p], i32),
        "EX_CloseCOM": ([ctypes.c_void_p], i32),
        "EX_ASCIICRCWord": ([ctypes.c_char_p, out], i32),
        "EX_ArrayCRCWord": ([ctypes.c_char_p, u16p, u16p], i32),
        "EX_CreateRequestParcel": ([u32, u32, u32, ctypes.c_char_p, out], i32),
        "EX_AnalysisAnswerParcel": ([ctypes.c_char_p, ctypes.POINTER(ctypes.c_uint8), out], i32),
        "EX_GetDeviceInfoByType": ([u32, out, u16p, u16p, out], i32),
        "EX_GetAllDevicesNames": ([out], i32),
        "EX_ExtractAllDevicesNames": ([ctypes.c_char_p, lst], i32),
        "EX_ExtractAvailableCOMPorts": ([ctypes.c_char_p, lst], i32),
        "EX_ExtractAvailableDevices": ([ctypes.c_char_p, lst, lst], i32),
        "EX_SearchAvailableCOMPorts": ([ctypes.c_void_p, u32, ctypes.c_size_t, out], i32),
        "EX_ConvertDeviceError": ([ctypes.c_char_p], i32),
        "EX_GetExtendedErrorInfo": ([u32, i32, out], i32),
        "EX_Split": ([ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, out], i32),
    }
    for name, (args, result) in sig.items():
        function = getattr(lib, name)
        function.argtypes = args
        function.restype = result


def crc16(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


class CAbi(unittest.TestCase):
    def test_checksums(self):
        data, ptr = buffer()
        self.assertEqual(LIB.EX_ASCIICRCWord(b":123456789", ctypes.byref(ptr)), 0)
        self.assertEqual(data.value, b"19255")
        block = ctypes.create_string_buffer(b"123456789", 16)
        count, result = ctypes.c_uint16(9), ctypes.c_uint16(0)
        self.assertEqual(LIB.EX_ArrayCRCWord(block, ctypes.byref(count), ctypes.byref(result)), 0)
        self.assertEqual((result.value, count.value, block.raw[9:11]), (0x4B37, 11, b"\x37\x4b"))

    def test_request_and_answer(self):
        data, ptr = buffer()
        self.assertEqual(LIB.EX_CreateRequestParcel(1, 3, 1, b"0", ctypes.byref(ptr)), 0)
        self.assertEqual(data.value, b"\xff:3;1;0;" + str(crc16(b"3;1;0;")).encode() + b"\r")
        self.assertEqual(LIB.EX_CreateRequestParcel(14, 3, 1, b"0", ctypes.byref(ptr)), -17)
        self.assertEqual(data.value, b"")
        answer = b"!3;12.5;" + str(crc16(b"3;12.5;")).encode() + b"\r"
        address = ctypes.c_uint8(99)
        self.assertEqual(LIB.EX_AnalysisAnswerParcel(answer, ctypes.byref(address), ctypes.byref(ptr)), 0)
        self.assertEqual((address.value, data.value), (3, b"12.5"))

    def test_catalogue_and_string_lists(self):
        name, name_ptr = buffer()
        groups, groups_ptr = buffer(4096)
        channels, setpoints = ctypes.c_uint16(), ctypes.c_uint16()
        self.assertEqual(LIB.EX_GetDeviceInfoByType(2, ctypes.byref(name_ptr), ctypes.byref(channels),
                                                    ctypes.byref(setpoints), ctypes.byref(groups_ptr)), 0)
        self.assertEqual((name.value, channels.value, setpoints.value, groups.value),
                         (b"HV 861", 4, 8, b"[0,4,8][1,5,9][2,6,10][3,7,11]"))
        names, names_ptr = buffer(4096)
        self.assertEqual(LIB.EX_GetAllDevicesNames(ctypes.byref(names_ptr)), 0)
        items = PyList()
        self.assertEqual(LIB.EX_ExtractAllDevicesNames(names.value, ctypes.byref(items.struct)), 0)
        self.assertEqual(len(items.items), 32)
        self.assertEqual((items.items[0], items.items[-1]), ("Unknown device", "ZF 73"))
        self.assertEqual(LIB.EX_ExtractAllDevicesNames(b"a;", None), -2)
        ports = PyList()
        self.assertEqual(LIB.EX_ExtractAvailableCOMPorts(b"COM1;COM3;", ctypes.byref(ports.struct)), 0)
        self.assertEqual(ports.items, ["COM1", "COM3"])
        addresses, answers = PyList(), PyList()
        self.assertEqual(LIB.EX_ExtractAvailableDevices(b"(1,7)(5,9)", ctypes.byref(addresses.struct),
                                                        ctypes.byref(answers.struct)), 0)
        self.assertEqual((addresses.items, answers.items), (["1", "5"], ["7", "9"]))

    def test_texts(self):
        text, ptr = buffer()
        self.assertEqual(LIB.EX_GetExtendedErrorInfo(1, -1003, ctypes.byref(ptr)), 0)
        self.assertEqual(text.value.decode("cp1251"), "Не существующий номер канала")
        self.assertEqual(LIB.EX_GetExtendedErrorInfo(0, -99, ctypes.byref(ptr)), 0)
        self.assertEqual(text.value.decode("cp1251"), "Ошибка DLL - Handle неопределен")
        self.assertEqual(LIB.EX_ConvertDeviceError(b"E$7"), -1007)
        self.assertEqual(LIB.EX_ConvertDeviceError(None), -21)
        # A marker never gives success, a positive code or one of the library's codes -1..-99.
        for marker, code in ((b"$-900", -100), (b"$-901", -21), (b"$-999", -21), (b"$-1000", -21),
                             (b"$-1001", -21), (b"$2147483647", -21), (b"$-2147483648", -21),
                             (b"$2147482648", -2**31)):
            self.assertEqual(LIB.EX_ConvertDeviceError(marker), code, marker)
        self.assertEqual(LIB.EX_Split(b"aabb", b"ab", b"a", ctypes.byref(ptr)), 0)
        self.assertEqual(text.value, b"aa")

    def test_port_object_and_port_search_with_a_receiver(self):
        handle = ctypes.c_void_p(LIB.EX_CreateCOM())
        self.assertTrue(handle.value)
        baud = ctypes.c_uint16()
        self.assertEqual(LIB.EX_SetBaudRate(handle, 0x10000 + 19200), 0)
        self.assertEqual(LIB.EX_GetBaudRate(handle, ctypes.byref(baud)), 0)
        self.assertEqual(baud.value, 19200)
        self.assertEqual(LIB.EX_OpenCOM(handle, b"com1"), -2)
        self.assertEqual(LIB.EX_CloseCOM(handle), -10)
        self.assertEqual(LIB.EX_CloseCOM(None), -99)

        posted = []
        post = POST(lambda _context, message, first, second: posted.append((message, first, second)))
        receiver = ZvReceiver(None, post)
        with tempfile.TemporaryDirectory() as ports:
            os.environ["ZAVREL_PORTS_DIR"] = ports
            master, slave = os.openpty()
            os.symlink(os.ttyname(slave), os.path.join(ports, "COM2"))
            listed, ptr = buffer(4096)
            window = ctypes.addressof(receiver)
            self.assertEqual(LIB.EX_SearchAvailableCOMPorts(handle, 1, window, ctypes.byref(ptr)), 0)
            self.assertIn(b"COM2;", listed.value)
            self.assertEqual(LIB.EX_OpenCOM(handle, b"COM2"), 0)
            self.assertEqual(LIB.EX_CloseCOM(handle), 0)
            os.close(master)
            os.close(slave)
        message = register_message("SX_SearchAvailableCOMPorts")
        self.assertEqual(posted, [(message, n, n) for n in (64, 128, 192, 256)])
        self.assertEqual(LIB.EX_FreeCOM(ctypes.byref(handle)), 0)
        self.assertIsNone(handle.value)
        self.assertEqual(LIB.EX_FreeCOM(ctypes.byref(handle)), -99)


if __name__ == "__main__":
    LIB = ctypes.CDLL(sys.argv[1])
    declare(LIB)
    unittest.main(argv=[sys.argv[0], "-v"])
