// A small metafile reader of the tests' own: walks the headers and records of a placeable metafile
// and checks its structure, independently of the writer's code.
#pragma once

#include <QByteArray>
#include <QPoint>

#include <cstdint>
#include <string>
#include <vector>

namespace korvana::picture::testing {

struct WmfRecord {
    std::uint16_t function = 0;
    QByteArray params;
    int u16(int index) const;
    int i16(int index) const;
};

struct WmfFile {
    std::string problem; // empty when the file is well formed
    int left = 0, top = 0, right = 0, bottom = 0, unitsPerInch = 0;
    int objectCount = 0;
    std::uint32_t maxRecordWords = 0;
    std::vector<WmfRecord> records; // without the end record
    int created = 0, deleted = 0;   // object creations and deletions
    int maxLiveObjects = 0;

    std::vector<const WmfRecord*> all(std::uint16_t function) const;
    // The points of every polyline record, joined where one piece ends at the next one's start.
    std::vector<std::vector<QPoint>> polylines() const;
};

WmfFile readWmf(const QByteArray& bytes);

} // namespace korvana::picture::testing
