// The project file (*.net): the saved network configuration, in the section "Net Configuration"
// of an INI file (code page 1251, CRLF). Other sections of the file are neither read nor changed.
//
// Keys. Nodes are numbered in tree order (each node before its children) by one running number n
// from 0 over all levels. A node of level L gives the keys "<L>Item<n>" (its record, see
// node_records.h) and "<L>Item<n>Expanded" ("1" or "0"), in that order. n is 16-bit, so a project
// holds at most 65536 nodes.
//
// Writing replaces the section with the tree; a tree of more than 65536 nodes is refused with an
// error and the file is left as it was. Archive identifiers, values and due times are not saved.
//
// Reading replaces the tree's contents (inside one tree update, holding the tree lock):
// - no key 0Item0 (also: no file, or a file that cannot be read): one fresh computer node named
//   after the local host; NoConfiguration;
// - first pass, records: a state machine (computer, port, device, channel) over n; a key that is
//   missing at its level falls back one level up, and a missing computer key ends the pass - so a
//   gap in the numbering or a key of a level that does not fit ends it, keeping what was read.
//   Every record key found gives a node (TreeOperations' adds, so computers take the local host
//   first and devices and channels their parents' copies), then its record is read into the object
//   (node_records.h) and the node takes its check state from Checked and its text from the object;
// - a TNet Checked or TChan Checked/Period that is not an integer ends the read: the nodes made so
//   far stay, the operator is shown the error (OperatorPrompt::message) and the result is Error
//   with the same text;
// - second pass, expanded flags: the same walk over the "...Expanded" keys, each key matched to the
//   next node of its level below the current one (the next root for a computer); a value is true
//   for any integer other than 0; a key without a node to match changes nothing;
// - at most 65536 numbers are read: keys numbered 65536 or higher are ignored.
// After reading every channel is due at once and the archive identifiers are 0.
#pragma once

#include <string>

#include "common/ini_file.h"
#include "model/config_tree.h"
#include "model/itemslib_u.h"

namespace brennik {

// The section of the configuration.
inline constexpr const char* projectSection = "Net Configuration";
// The most nodes that a project file can number.
inline constexpr std::size_t maxProjectNodes = 65536;

struct ProjectWriteResult {
    bool ok = false;
    std::string error; // code page 1251, for the operator; empty on success
};

enum class ProjectRead { Loaded, NoConfiguration, Error };

struct ProjectReadResult {
    ProjectRead outcome = ProjectRead::NoConfiguration;
    std::string message; // code page 1251; the error shown to the operator, or why nothing was read
};

// Writes the tree into `path`, keeping the file's other sections (the file is created when
// missing; an existing file that cannot be read is not overwritten).
ProjectWriteResult writeProject(const ConfigTree& tree, const std::string& path);
// The same into an INI file in memory.
ProjectWriteResult writeProject(const ConfigTree& tree, common::IniFile& ini);

// Reads `path` into the tree of `ops`.
ProjectReadResult readProject(TreeOperations& ops, const std::string& path);
// The same from an INI file in memory.
ProjectReadResult readProject(TreeOperations& ops, const common::IniFile& ini);

} // namespace brennik
