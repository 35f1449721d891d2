"""The CSV report: one row per finding, RFC 4180.

Cells hold text an AWS account controls (names, tags, descriptions). A
spreadsheet runs a cell that starts with = + - @ or a tab or carriage return
as a formula, so such a cell is written with a leading apostrophe, as OWASP
recommends against CSV injection; nothing else is changed.
"""

import csv
import io
from typing import Iterable, TextIO

from .findings import COLUMNS, Finding

FORMULA_TRIGGERS = ("=", "+", "-", "@", "\t", "\r")


def neutralise(cell: str) -> str:
    """The cell as a spreadsheet shows it as text, never as a formula."""
    if cell.startswith(FORMULA_TRIGGERS):
        return "'" + cell
    return cell


def write_csv(stream: TextIO, findings: Iterable[Finding]) -> None:
    """Writes the header and one row per finding, lines ended by CRLF."""
    writer = csv.writer(stream, quoting=csv.QUOTE_MINIMAL, lineterminator="\r\n")
    writer.writerow(COLUMNS)
    for finding in findings:
        writer.writerow([neutralise(str(getattr(finding, column))) for column in COLUMNS])


def csv_text(findings: Iterable[Finding]) -> str:
    buffer = io.StringIO()
    write_csv(buffer, findings)
    return buffer.getvalue()
