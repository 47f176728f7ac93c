#!/usr/bin/python3
"""Reads an .xls file with xlrd, a reader this project did not write, and prints what it found,
one item a line, for the export tests to compare with what they wrote:

  BOOK <sheets> <datemode>
  LOG <hex>                       a line xlrd logged about the file (warnings on its structure)
  SHEET <index> <rows> <columns> <name hex>
  ROW <row> <cell> <cell> ...     one line per row, cells separated by tabs:
      e                           empty
      n:<repr>                    number
      d:<repr>:<YYYY-MM-DDTHH:MM:SS>:<format hex>   date cell: serial, moment, number format
      s:<hex>                     text
      b:<0|1>  x:<code>           boolean, error
  ERROR <hex>                     xlrd refused the file

Texts are given as the hex of their UTF-8 bytes, so that any character passes unchanged.
Usage: xls_read_back.py FILE
"""
import io
import sys

import xlrd


def hexed(text):
    return text.encode("utf-8").hex()


def cell_text(book, sheet, cell):
    kind = cell.ctype
    if kind in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
        return "e"
    if kind == xlrd.XL_CELL_NUMBER:
        return "n:" + repr(cell.value)
    if kind == xlrd.XL_CELL_DATE:
        moment = xlrd.xldate_as_tuple(cell.value, book.datemode)
        stamp = "%04d-%02d-%02dT%02d:%02d:%02d" % moment
        fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
        return "d:%r:%s:%s" % (cell.value, stamp, hexed(fmt))
    if kind == xlrd.XL_CELL_TEXT:
        return "s:" + hexed(cell.value)
    if kind == xlrd.XL_CELL_BOOLEAN:
        return "b:%d" % cell.value
    if kind == xlrd.XL_CELL_ERROR:
        return "x:%d" % cell.value
    return "?"


def main():
    log = io.StringIO()
    out = sys.stdout
    try:
        book = xlrd.open_workbook(sys.argv[1], logfile=log, formatting_info=True)
    except Exception as error:  # xlrd's refusal is the result here
        out.write("ERROR %s\n" % hexed("%s: %s" % (type(error).__name__, error)))
        return
    out.write("BOOK %d %d\n" % (book.nsheets, book.datemode))
    for line in log.getvalue().splitlines():
        if line.strip():
            out.write("LOG %s\n" % hexed(line))
    for index in range(book.nsheets):
        sheet = book.sheet_by_index(index)
        out.write("SHEET %d %d %d %s\n" % (index, sheet.nrows, sheet.ncols, hexed(sheet.name)))
        for row in range(sheet.nrows):
            cells = "\t".join(cell_text(book, sheet, c) for c in sheet.row(row))
            out.write("ROW %d %s\n" % (row, cells))


if __name__ == "__main__":
    main()
