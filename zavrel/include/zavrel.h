/*
 * zavrel.h - public contract of libzavrel, the device link library.
 *
 * The library owns serial ports and speaks the instruments' ASCII protocol:
 * request/answer parcels with a decimal CRC-16/MODBUS checksum, a catalogue of
 * 32 instrument types, reading one channel of one device, port and device search.
 * It has no user interface, no configuration file and no log: everything arrives
 * as arguments, and every function returns a signed result code (below).
 *
 * Conventions that hold for every function
 * ----------------------------------------
 * - Result: int32_t. 0 is success, -1..-99 are the library's own failures,
 *   -1000 - n is device error number n (n = 0..225) reported by an instrument.
 *   Every failure is negative; a device's "$n" marker never gives 0 or a code
 *   above -100 (see "Device error markers" below).
 * - Handle (ZvHandle): the address of a port object made by EX_CreateCOM. Every
 *   function that takes one tests it for null only (null gives -99 and touches no
 *   output); any other value is trusted.
 * - Narrow arguments: type codes, baud rates, timeouts, channel numbers and byte
 *   counts are 16-bit, addresses, command numbers and notify flags 8-bit. Each
 *   travels in a 32-bit slot (uint32_t below) of which only the low bits are read:
 *   a type of 0x10001 is type 1.
 * - Input text: const char*, zero-terminated, code page 1251; null means "".
 * - Output text: char**, the address of the caller's buffer pointer. When the
 *   buffer pointer is not null the result is copied into it with a zero byte;
 *   when it is null nothing is copied and the function still works and returns
 *   its code. The library does not know the buffer's size: pass at least
 *   ZV_TEXT_BUFFER bytes for names, messages, parcels and answer data and
 *   ZV_LIST_BUFFER bytes for lists and channel groups. No pointer is kept.
 * - All texts that leave the library are code page 1251 bytes.
 * - Numeric outputs (uint16_t*, uint8_t*, double*) should not be null; a null one is skipped. A null
 *   in/out count (EX_ArrayCRCWord, EX_ArrayCRCByte, EX_ReceiveBlock) or a null block with a count
 *   gives -2.
 * - Concurrency: the library starts no threads. A port object is used by one
 *   thread at a time, except EX_StopSearchAvailableDevices, which may come from
 *   another thread while EX_SearchAvailableDevices runs on the same object.
 *   Functions without a handle may run on any number of threads at once.
 *
 * Serial ports on Linux
 * ---------------------
 * A port name "COMn" (n = 1..256) is looked up as a symbolic link named COMn in
 * the ports directory: $ZAVREL_PORTS_DIR when set, else ZV_DEFAULT_PORTS_DIR.
 * Without such a link, COMn means /dev/ttyS{n-1}. Opening is exclusive (a second
 * open of the same device, by this or another process, gives -5). Open errors:
 * ENOENT/ENXIO/ENODEV/EIO -> -4, EACCES/EPERM/EBUSY/lock held -> -5, others -6.
 * Pseudo-terminals work as ports. Line: 8 data bits, no parity, one stop bit, no
 * flow control, RTS on, DTR off. The timeout is the longest wait for each single
 * byte (0 waits without limit).
 */
#ifndef ZAVREL_H
#define ZAVREL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define ZV_API __declspec(dllimport)
#define ZV_CALL __stdcall
#else
#define ZV_API __attribute__((visibility("default")))
#define ZV_CALL
#endif

/* Buffer sizes the caller provides for output texts. */
#define ZV_TEXT_BUFFER 256  /* names, messages, answer data, parcels (255 + zero) */
#define ZV_LIST_BUFFER 4096 /* port lists, found devices, device names, channel groups */
#define ZV_BLOCK_SIZE 65536 /* EX_TransmitBlock / EX_ReceiveBlock blocks */

#define ZV_DEFAULT_PORTS_DIR "/etc/zavrel/ports"
#define ZV_PORTS_DIR_ENV "ZAVREL_PORTS_DIR"

/* Result codes of the library (texts: EX_GetExtendedErrorInfo). */
enum {
    ZV_OK = 0,
    ZV_ERROR = -1,                 /* "Error": returned only when the library runs out of memory */
    ZV_E_PARAMS = -2,              /* bad argument: port name, baud rate, missing data or list */
    ZV_E_ALREADY_OPEN = -3,        /* EX_OpenCOM on an open object */
    ZV_E_PORT_ABSENT = -4,         /* the port does not exist */
    ZV_E_PORT_BUSY = -5,           /* the port is in use or access is denied */
    ZV_E_PORT_UNAVAILABLE = -6,    /* opening failed for another reason */
    ZV_E_GET_SETTINGS = -7,        /* reading line settings failed */
    ZV_E_SET_SETTINGS = -8,        /* writing line settings, clearing break or purging failed */
    ZV_E_NOT_OPEN = -9,            /* (never returned) */
    ZV_E_CLOSE = -10,              /* closing failed, also for an object that is not open */
    ZV_E_WRITE = -11,              /* the write call failed (also: port not open) */
    ZV_E_WRITE_SHORT = -12,        /* fewer bytes written than asked, or none */
    ZV_E_READ = -13,               /* the read call failed */
    ZV_E_READ_TIMEOUT = -14,       /* no byte within the timeout; answer longer than 255 bytes */
    ZV_E_LENGTH = -15,             /* parcel or byte count length out of range */
    ZV_E_STRUCTURE = -16,          /* no start character, nothing after it, no CR, bad address */
    ZV_E_UNKNOWN_TYPE = -17,       /* type code or model name not in the catalogue */
    ZV_E_BAD_COMMAND = -18,        /* the type does not accept the command */
    ZV_E_CHECKSUM = -19,           /* answer checksum mismatch */
    ZV_E_ADDRESS = -20,            /* answer from another address */
    ZV_E_DATA = -21,               /* answer data empty, not as expected, or "$" without number */
    ZV_E_DEVICE = -22,             /* (never returned) */
    ZV_E_NULL_HANDLE = -99,        /* handle argument is null */
    ZV_DEVICE_CODE_HIGHEST = -100, /* highest code a device error marker can give (below) */
    ZV_DEVICE_ERROR_BASE = -1000   /* device error n is ZV_DEVICE_ERROR_BASE - n */
};

/*
 * Device error markers
 * --------------------
 * Answer data holding "$n" (n: one whole decimal integer after the first '$',
 * leading blanks and a sign allowed, nothing after it) reports device error n.
 * Wherever the library judges a marker (EX_ConvertDeviceError, the answer check
 * of EX_Exchange, EX_GetDeviceData and the device search), it gives:
 *   -1000 - n  when that code is at or below ZV_DEVICE_CODE_HIGHEST (-100) and
 *              fits 32 bits: n from -900 to 2147482648. The device range proper
 *              is n = 0..225 (codes -1000..-1225), whose texts come from the
 *              device's catalogue entry; EX_GetExtendedErrorInfo gives the
 *              other codes the text of an unknown code.
 *              "$0" -> -1000, "$3" -> -1003, "$300" -> -1300, "$-5" -> -995,
 *              "$-900" -> -100, "$2147482648" -> INT32_MIN.
 *   -21        for every other n, which would give a code above -100 (n <= -901:
 *              "$-901" would read as -99, "$-999" as -1, "$-1000" as success,
 *              "$-1001" as +1) or one below INT32_MIN ("$2147483647"); and for a
 *              '$' without such an integer ("$", "$1a", "$99999999999",
 *              "$-2147483649"), exactly as for data that is not as expected.
 * So a marker never turns an answer into success and never reads as one of the
 * library's own codes. (An acknowledgement, whose data holds "$0" anywhere, is
 * success by its own rule before any marker is converted.)
 */

/* Opaque handle of a port object. */
typedef void* ZvHandle;

/*
 * String list of the caller's, filled by the Extract functions. The library calls
 * only these three operations; the strings it passes are valid during the call
 * only, so the list stores copies.
 *   clear(ctx)            empties the list
 *   set_text(ctx, text)   replaces the contents by the lines of text: a line ends
 *                         at CR, LF or CR LF; a line end at the very end adds no
 *                         empty line; an empty text gives no lines
 *   append(ctx, line)     appends one line
 */
typedef struct ZvStringList {
    void* context;
    void (*clear)(void* context);
    void (*set_text)(void* context, const char* text);
    void (*append)(void* context, const char* line);
} ZvStringList;

/*
 * Progress receiver of the searches. The "window handle" argument of the two
 * searches is (uintptr_t) of a ZvReceiver* owned by the caller, or 0 for a
 * broadcast. post() is called on the searching thread and must not block: it
 * should queue the message and return at once (the search never waits for the
 * receiver). A broadcast (window 0) reaches no receiver: the library keeps no
 * registry of receivers.
 */
typedef struct ZvReceiver {
    void* context;
    void (*post)(void* context, uint32_t message, uint32_t first, uint32_t second);
} ZvReceiver;

/* Names of the two progress messages. */
#define ZV_MSG_SEARCH_PORTS "SX_SearchAvailableCOMPorts"
#define ZV_MSG_SEARCH_DEVICES "SX_SearchAvailableDevices"

/*
 * Message id registered for a name: every caller and the library get the same id
 * for the same name, in the range 0xC000..0xFFFF (as registered window messages
 * are). The id is derived from the name itself, so no shared registry is needed.
 */
static inline uint32_t zv_register_message(const char* name) {
    uint32_t crc = 0xFFFF;
    for (const unsigned char* p = (const unsigned char*)(name ? name : ""); *p; ++p) {
        crc ^= *p;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xA001u : crc >> 1;
    }
    return 0xC000u | (crc & 0x3FFFu);
}

/* ---- Port objects (results: see each) ---------------------------------- */

/* New closed port object: baud 9600, timeout 1000 ms, name COM1. Null only when memory runs out. */
ZV_API ZvHandle ZV_CALL EX_CreateCOM(void);
/* Destroys *handle (does not close its port: close first, or the port stays in use until the process
 * ends) and sets *handle to null. 0; -99 if handle or *handle is null. */
ZV_API int32_t ZV_CALL EX_FreeCOM(ZvHandle* handle);
/* Accepts rate/100 in {3,6,12,24,48,96,192} or 38400, 57600; else -2 (old rate kept).
 * Applied at once to an open port: 0, -7, -8. */
ZV_API int32_t ZV_CALL EX_SetBaudRate(ZvHandle h, uint32_t baud_rate);
ZV_API int32_t ZV_CALL EX_GetBaudRate(ZvHandle h, uint16_t* baud_rate);
/* Stores the per-byte timeout in ms (0 = no limit); applied at once when open: 0, -7, -8. */
ZV_API int32_t ZV_CALL EX_SetTimeout(ZvHandle h, uint32_t timeout_ms);
ZV_API int32_t ZV_CALL EX_GetTimeout(ZvHandle h, uint16_t* timeout_ms);
/* Opens "COM1".."COM256": 0, -2 bad name, -3 already open, -4, -5, -6, -7, -8. */
ZV_API int32_t ZV_CALL EX_OpenCOM(ZvHandle h, const char* port_name);
/* 0, or -10 when the object is not open or the system reports a failure (the port is released and
 * the object closed all the same, since Linux frees the descriptor in either case). */
ZV_API int32_t ZV_CALL EX_CloseCOM(ZvHandle h);
/* Reads channel `channel` of device (type, address) with command 1. *value is 0.0
 * on failure. 0, any exchange code, -21 when the answer is not a number. */
ZV_API int32_t ZV_CALL EX_GetDeviceData(ZvHandle h, uint32_t type, uint32_t address, uint32_t channel,
                                        double* value);
/* One request and its judged answer (one attempt, no purge before sending). *data holds the request
 * data on entry (null pointer: empty); afterwards it holds the request data unchanged when setting
 * the timeout, building, sending or receiving failed, the empty string when the analysis failed, and
 * the answer data otherwise, success or not (a device error leaves its marker, e.g. "$3").
 * 0, -2, -7, -8, -11 ... -21, -1000 - n. */
ZV_API int32_t ZV_CALL EX_Exchange(ZvHandle h, uint32_t type, uint32_t address, uint32_t command,
                                   char** data);

/* ---- Parcels and checksums (pure) --------------------------------------- */

/* Decimal CRC-16/MODBUS of the characters after the first ':' (else first '!'); the length limits
 * count the whole text (lead byte included).
 * 0, -15 (length < 2 or > 249), -16 (no start character / nothing after it). */
ZV_API int32_t ZV_CALL EX_ASCIICRCWord(const char* parcel, char** checksum);
/* Appends CRC-16/MODBUS (low byte first) at bytes[count]; count += 2. 0 or -15 (count 0 or > 4093). */
ZV_API int32_t ZV_CALL EX_ArrayCRCWord(uint8_t* bytes, uint16_t* count, uint16_t* result);
/* 255 minus the 8-bit sum of the first *count bytes. 0 or -15. */
ZV_API int32_t ZV_CALL EX_ArrayCRCByte(const uint8_t* bytes, const uint16_t* count, uint8_t* result);
/* 0xFF ':' address ';' command ';' [data ';'] checksum CR. 0, -2, -15, -17, -18. */
ZV_API int32_t ZV_CALL EX_CreateRequestParcel(uint32_t type, uint32_t address, uint32_t command,
                                              const char* data, char** parcel);
/* Checks structure and checksum of an answer; delivers its address and data.
 * 0, -15, -16, -19; on failure address 0 and empty data. */
ZV_API int32_t ZV_CALL EX_AnalysisAnswerParcel(const char* parcel, uint8_t* address, char** data);

/* ---- Port I/O ------------------------------------------------------------ */

/* Sets the catalogue timeout of the type (type 0: unchanged). 0, -17, -7, -8. */
ZV_API int32_t ZV_CALL EX_AutoConfigTimeout(ZvHandle h, uint32_t type);
/* Writes the text: 0, -11 (failed or port closed), -12 (short write, empty text). */
ZV_API int32_t ZV_CALL EX_TransmitParcel(ZvHandle h, const char* parcel);
/* Skips to '!', keeps bytes through CR (at most 255, so ZV_TEXT_BUFFER holds them with the zero
 * byte): 0, -13 (read failed, also: port closed, far end gone), -14. Empty on failure. */
ZV_API int32_t ZV_CALL EX_ReceiveParcel(ZvHandle h, char** parcel);
/* Writes the first `count` bytes of a ZV_BLOCK_SIZE block: 0, -11, -12. */
ZV_API int32_t ZV_CALL EX_TransmitBlock(ZvHandle h, const uint8_t* block, uint32_t count);
/* Reads *count bytes into a ZV_BLOCK_SIZE block: 0, -13, -14 (bytes read before a failure stay). */
ZV_API int32_t ZV_CALL EX_ReceiveBlock(ZvHandle h, uint8_t* block, const uint16_t* count);

/* ---- Discovery ----------------------------------------------------------- */

/* Lists existing ports as "COM1;COM3;" (in use included). notify != 0 posts
 * ZV_MSG_SEARCH_PORTS (n, n) after n = 64, 128, 192, 256 to `window`. 0 or -99. */
ZV_API int32_t ZV_CALL EX_SearchAvailableCOMPorts(ZvHandle h, uint32_t notify, uintptr_t window,
                                                  char** port_list);
/* Fills `list` with one port name per item. 0, -2 when list is null. */
ZV_API int32_t ZV_CALL EX_ExtractAvailableCOMPorts(const char* port_list, const ZvStringList* list);
/* Catalogue entry by type code: 0 or -17 (outputs untouched). */
ZV_API int32_t ZV_CALL EX_GetDeviceInfoByType(uint32_t type, char** name, uint16_t* channel_count,
                                              uint16_t* setpoint_count, char** channel_groups);
/* Catalogue entry by exact model name: 0 or -17 (outputs untouched). */
ZV_API int32_t ZV_CALL EX_GetDeviceInfoByName(const char* name, uint16_t* type, uint16_t* channel_count,
                                              uint16_t* setpoint_count, char** channel_groups);
/* All 32 model names in catalogue order, each followed by ';'. 0. */
ZV_API int32_t ZV_CALL EX_GetAllDevicesNames(char** names);
/* One name per item. 0, -2 when list is null. */
ZV_API int32_t ZV_CALL EX_ExtractAllDevicesNames(const char* names, const ZvStringList* list);
/* Asks addresses first..last with command 0 of type 0 on an open port; found
 * devices as "(1,7)(5,9)". notify != 0 posts ZV_MSG_SEARCH_DEVICES (address,
 * address or 65535). The text never exceeds ZV_LIST_BUFFER - 1 characters: items
 * that would not fit are dropped whole. 0, -2, -17, -11, -12, -7, -8. */
ZV_API int32_t ZV_CALL EX_SearchAvailableDevices(ZvHandle h, uint32_t notify, uintptr_t window, uint32_t type,
                                                 uint32_t first_address, uint32_t last_address, char** found);
/* Makes a running search stop before its next address (any thread). 0 or -99. */
ZV_API int32_t ZV_CALL EX_StopSearchAvailableDevices(ZvHandle h);
/* Splits "(1,7)(5,9)" into addresses and answers. 0, -2 unless both lists are given. */
ZV_API int32_t ZV_CALL EX_ExtractAvailableDevices(const char* found, const ZvStringList* addresses,
                                                  const ZvStringList* answers);

/* ---- Texts ---------------------------------------------------------------- */

/* "$n" in answer data -> -1000 - n when that is at or below -100 (n = -900..2147482648); -21 for any
 * other n, when there is no '$' or no whole integer after it (see "Device error markers"). */
ZV_API int32_t ZV_CALL EX_ConvertDeviceError(const char* answer_data);
/* Text of a result code (device errors in the type's own wording). Always 0. */
ZV_API int32_t ZV_CALL EX_GetExtendedErrorInfo(uint32_t type, int32_t code, char** text);
/* Replaces every occurrence of `searched` by `replacement`, searching again from the start after each
 * replacement (searched "ab", replacement "a", text "aabb" gives "aa"). When the replacement contains
 * the searched text, one left-to-right pass is made instead; so it is when replacements keep making
 * new occurrences past a budget far beyond any ordinary text (at least 16384 + 64 x length of text
 * replacements, or a result over 16384 + 16 x length bytes). So it always ends. The result can be
 * longer than the text: the caller's buffer must hold it. 0. */
ZV_API int32_t ZV_CALL EX_Split(const char* text, const char* searched, const char* replacement,
                                char** result);

#ifdef __cplusplus
}
#endif

#endif /* ZAVREL_H */
