#!/usr/bin/python3
# Reads back what the viewer's .xlsx and .csv writers produced, with readers of their own:
# openpyxl for .xlsx, Python's csv module for .csv. Prints one line per item, every text as the hex
# of its UTF-8 bytes (prefixed "x", so an empty text is "x"), for the C++ tests to parse:
#   xlsx: "S <name> <max_row> <max_column> <freeze_panes or ->" per sheet, then
#         "W <column> <width>" per column with a width set, and
#         "C <row> <column> <data_type> <is_date 0/1> <number_format> <value>" per non-empty cell
#         (value: repr of a number, ISO text of a date, the text of a string)
#   csv:  "B <1 when the file starts with a UTF-8 byte order mark>", then "R <field> <field> ..."
#         per record
# A file the reader refuses gives "E <message>" and exit status 0.
import csv
import re
import sys


def hx(text):
    return "x" + str(text).encode("utf-8").hex()


def read_xlsx(path):
    import openpyxl
    from openpyxl.utils import column_index_from_string

    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        freeze = sheet.freeze_panes or "-"
        print("S", hx(sheet.title), sheet.max_row, sheet.max_column, freeze)
        for letter, dim in sorted(sheet.column_dimensions.items()):
            if dim.customWidth or dim.width:
                for c in range(dim.min or column_index_from_string(letter), (dim.max or dim.min or 0) + 1):
                    print("W", c, dim.width)
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                if cell.is_date:
                    value = cell.value.isoformat()
                elif cell.data_type == "n":
                    value = repr(float(cell.value))
                else:
                    # Control characters are stored escaped as _xHHHH_, which Excel decodes when it
                    # reads the file and openpyxl 3.0 leaves as they are.
                    value = re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), str(cell.value))
                print("C", cell.row, cell.column, cell.data_type, int(cell.is_date), hx(cell.number_format),
                      hx(value))


def read_csv(path, delimiter):
    with open(path, "rb") as f:
        print("B", int(f.read(3) == b"\xef\xbb\xbf"))
    with open(path, encoding="utf-8-sig", newline="") as f:
        for record in csv.reader(f, delimiter=delimiter, strict=True):
            print("R", *[hx(field) for field in record])


def main():
    kind, path = sys.argv[1], sys.argv[2]
    try:
        if kind == "xlsx":
            read_xlsx(path)
        else:
            read_csv(path, sys.argv[3])
    except Exception as e:  # the test shows what the reader said
        print("E", hx(type(e).__name__ + ": " + str(e)))


main()
