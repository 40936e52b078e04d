#!/usr/bin/env python3
"""Reads a spreadsheet back with an independent reader (openpyxl) for the tests.

Prints one line per sheet, column width and written cell, fields separated by tabs:
  sheet <title>
  width <column letter> <width>
  cell <name> <type n|s|b> <value> <number format> <font name> <size> <bold> <italic> <underline> <strike> <rgb>
"""
import sys

import openpyxl


def main(path):
    book = openpyxl.load_workbook(path)
    for sheet in book.worksheets:
        print("sheet\t" + sheet.title)
        for letter, dim in sorted(sheet.column_dimensions.items()):
            if dim.customWidth:
                print("width\t%s\t%g" % (letter, dim.width))
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is None:
                    continue
                value = cell.value
                if isinstance(value, bool):
                    kind, text = "b", "1" if value else "0"
                elif isinstance(value, (int, float)):
                    kind, text = "n", "%.15g" % value
                else:
                    kind, text = "s", str(value).replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")
                font = cell.font
                color = font.color.rgb if font.color is not None and isinstance(font.color.rgb, str) else ""
                print("\t".join(["cell", cell.coordinate, kind, text, cell.number_format, font.name or "",
                                 "%g" % (font.sz or 0), "1" if font.b else "0", "1" if font.i else "0",
                                 font.u or "", "1" if font.strike else "0", color]))


if __name__ == "__main__":
    main(sys.argv[1])
