// The project file records of the node objects: the object's fields as text, and reading them
// back.
//
// A record is "|" followed by each field and a "|" after it, in this order:
//   TNet:  Name, IP, Mask, Checked
//   TCOM:  PortName, BaudRate, SearchFirst, SearchLast, Checked
//   TDev:  PortName, BaudRate, Name, DeviceType, Address, DetectSetpoints, Checked
//   TChan: PortName, BaudRate, DeviceName, DeviceType, DeviceAddress, Name, Number, SpareFlag,
//          a reserved field (written 0), Checked, Period, KeepInArchive
// Numbers are decimal, booleans 0 or 1, texts as they are (a "|" inside a text does not survive).
//
// Reading a record into an object:
// - For TNet, TCOM and TDev only the first 255 characters of the record count.
// - Everything up to and including the first "|" is dropped; without a "|" nothing is read. Each
//   field then runs up to the next "|"; when no further "|" follows, reading stops. Fields read so
//   far keep their new values, the others their old ones.
// - A PortName is taken only when it has 4 to 6 characters; otherwise it is skipped and reading
//   goes on. Texts are stored cut to 255.
// - A number, boolean or the reserved field must be a decimal integer (common::parseInteger); it is
//   stored in the field's width by keeping its low bits, a boolean is true for any integer but 0.
//   A field that is not an integer stops the reading there - except TNet's Checked and TChan's
//   Checked and Period, where it is a fault (RecordFault) that ends the whole project read.
// - A channel's Period is stored as it is: the channel's next due time does not move.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brennik {

class TNet;
class TCOM;
class TDev;
class TChan;
class ConfigNode;

std::string recordOf(const TNet& computer);
std::string recordOf(const TCOM& port);
std::string recordOf(const TDev& device);
std::string recordOf(const TChan& channel);
// The record of a node's object, by the node's level.
std::string recordOfNode(const ConfigNode& node);

// A field whose text is not an integer where the read cannot go on.
struct RecordFault {
    std::string field; // the field's name, e.g. "Period"
    std::string value; // the text found
};

std::optional<RecordFault> readRecord(std::string_view record, TNet& computer);
void readRecord(std::string_view record, TCOM& port);
void readRecord(std::string_view record, TDev& device);
std::optional<RecordFault> readRecord(std::string_view record, TChan& channel);

} // namespace brennik
