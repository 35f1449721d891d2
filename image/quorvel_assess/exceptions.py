"""Accepted risks: the user's exceptions file, ~/.aws/quorvel/exceptions.toml.

    [[exception]]
    control = "s3_bucket_policy_not_public"     # a control id, or a pattern
    resource = "arn:aws:s3:::www-example-*"      # a pattern over the finding's resource
    region = "*"                                 # optional, default "*"
    account = "123456789012"                     # optional, default "*"
    reason = "Public website content"
    owner = "web-team@example.com"
    expires = 2027-06-30                         # a TOML date, no quotes

An alarm that an entry matches is reported as accepted: status skip, a
reason that starts with "Accepted risk" and names the owner, the expiry and
the original finding. An entry is in force through its expiry date (UTC);
from the next day the alarms it matches stay alarms and say that it expired.
An entry that matches no alarm is stale and gives an info row, so that a
fixed finding or a mistyped pattern does not sit in the file unseen.

The file comes from the user's folder but is read as any text would be:
every fault (not TOML, an unknown key, a missing owner, a pattern that does
not parse) gives one error row that names the file and the line, and the
assessment runs as if there were no file. Patterns are matched by `glob_match`
here, never turned into a regular expression or a SQL LIKE.
"""

import functools
import os
import re
import stat
import tomllib
from dataclasses import dataclass, field, replace
from datetime import date, datetime
from pathlib import Path
from typing import Optional

from . import paths
from .findings import EXCEPTIONS_FILE, Finding

# How the file is named in rows and pages: where the user keeps it.
DISPLAY_NAME = "~/.aws/quorvel/exceptions.toml"
# The row that speaks for the file itself, like package.toml's for a manifest.
FILE_CONTROL_ID = EXCEPTIONS_FILE
FILE_CONTROL_TITLE = "Accepted risks (exceptions file)"
ACCEPTED_PREFIX = "Accepted risk"
MAX_FILE_BYTES = 1 << 20
MAX_PATTERN_LENGTH = 2048

REQUIRED_TEXT = ("control", "resource", "reason", "owner")
OPTIONAL_PATTERNS = ("region", "account")
KEYS = REQUIRED_TEXT + OPTIONAL_PATTERNS + ("expires",)

# What became of an entry in one run.
IN_FORCE = "in force"  # it accepted at least one alarm
EXPIRED = "expired"  # it matches alarms, but its date has passed: they stay alarms
STALE = "stale"  # it matches no alarm of the package's controls (or names no control at all)
UNVERIFIED = "unverified"  # no alarm, but its controls gave error rows: cannot tell
OTHER_PACKAGE = "other package"  # its controls belong to other packages


class PatternError(ValueError):
    """A pattern that cannot be read, such as an unclosed [."""


# --- patterns ------------------------------------------------------------------
#
# `*` matches any run of characters (slashes and colons included), `?` one
# character, `[abc]`, `[a-z]` one of a set, `[!abc]` one not in it; `]` first
# in a set is itself. Everything else matches itself, case-sensitively.

@dataclass(frozen=True)
class _CharSet:
    negated: bool
    singles: frozenset
    ranges: tuple

    def accepts(self, char: str) -> bool:
        inside = char in self.singles or any(low <= char <= high for low, high in self.ranges)
        return inside != self.negated


_STAR, _ANY = "*", "?"


def _parse_set(pattern: str, start: int):
    """The set that starts after the [ at start - 1; (set, index after ])."""
    i = start
    negated = i < len(pattern) and pattern[i] == "!"
    if negated:
        i += 1
    singles, ranges = set(), []
    first = True
    while i < len(pattern):
        char = pattern[i]
        if char == "]" and not first:
            return _CharSet(negated, frozenset(singles), tuple(ranges)), i + 1
        if i + 2 < len(pattern) and pattern[i + 1] == "-" and pattern[i + 2] != "]":
            if pattern[i + 2] < char:
                raise PatternError(f"the range {char}-{pattern[i + 2]} runs backwards")
            ranges.append((char, pattern[i + 2]))
            i += 3
        else:
            singles.add(char)
            i += 1
        first = False
    raise PatternError("a [ is not closed by ]")


@functools.lru_cache(maxsize=4096)
def compile_pattern(pattern: str) -> tuple:
    """The pattern as tokens; raises PatternError when it cannot be read."""
    if len(pattern) > MAX_PATTERN_LENGTH:
        raise PatternError(f"it is longer than {MAX_PATTERN_LENGTH} characters")
    tokens, i = [], 0
    while i < len(pattern):
        char = pattern[i]
        if char == "*":
            if not tokens or tokens[-1] is not _STAR:  # ** is *
                tokens.append(_STAR)
            i += 1
        elif char == "?":
            tokens.append(_ANY)
            i += 1
        elif char == "[":
            charset, i = _parse_set(pattern, i + 1)
            tokens.append(charset)
        else:
            tokens.append(char)
            i += 1
    return tuple(tokens)


def _accepts(token, char: str) -> bool:
    if token is _ANY:
        return True
    if isinstance(token, _CharSet):
        return token.accepts(char)
    return token == char


def _match_tokens(tokens: tuple, text: str) -> bool:
    # The classic wildcard walk: on a mismatch, let the last * take one more
    # character. Time is at most len(tokens) * len(text), whatever the input.
    t = p = 0
    star, mark = -1, 0
    while t < len(text):
        if p < len(tokens) and tokens[p] is _STAR:
            star, mark = p, t
            p += 1
        elif p < len(tokens) and _accepts(tokens[p], text[t]):
            p += 1
            t += 1
        elif star >= 0:
            p, mark = star + 1, mark + 1
            t = mark
        else:
            return False
    while p < len(tokens) and tokens[p] is _STAR:
        p += 1
    return p == len(tokens)


def glob_match(pattern: str, text: str) -> bool:
    """Whether the whole text matches the pattern (raises PatternError)."""
    return _match_tokens(compile_pattern(pattern), text)


# --- the file --------------------------------------------------------------------

@dataclass(frozen=True)
class Entry:
    line: int  # where the entry starts in the file, 0 when unknown
    control: str
    resource: str
    reason: str
    owner: str
    expires: date
    region: str = "*"
    account: str = "*"

    def patterns(self) -> dict:
        return {"control": self.control, "resource": self.resource, "region": self.region, "account": self.account}

    def matches(self, finding: Finding) -> bool:
        return (glob_match(self.control, finding.control_id) and glob_match(self.resource, finding.resource)
                and glob_match(self.region, finding.region) and glob_match(self.account, finding.account_id))

    def expired_on(self, today: date) -> bool:
        return today > self.expires

    def where(self) -> str:
        return f"{DISPLAY_NAME} line {self.line}" if self.line else DISPLAY_NAME


@dataclass
class ExceptionsFile:
    """What the file holds: entries, or the problem that voids them all."""

    present: bool = False
    entries: list = field(default_factory=list)
    problem: Optional[str] = None


_HEADER = re.compile(r"^\s*\[\[\s*(?:exception|\"exception\"|'exception')\s*\]\]")
_TOML_POSITION = re.compile(r"\s*\(at line (\d+), column \d+\)\s*$")
_TOML_END = re.compile(r"\s*\(at end of document\)\s*$")


def _entry_lines(text: str, count: int) -> list:
    """The line of each [[exception]] header, when the file uses them for
    every entry (the usual form); else none is known."""
    starts = [n for n, line in enumerate(text.splitlines(), 1) if _HEADER.match(line)]
    return starts if len(starts) == count else [0] * count


def _key_line(text: str, start: int, key: str, from_top: bool = False) -> int:
    """The line where the entry whose header is on line `start` sets `key`
    (with from_top, where the file sets it before any header); the header's
    line when it does not, 0 when the header is unknown."""
    if not start:
        return 0
    lines = text.splitlines()
    assignment = re.compile(rf"^\s*(?:{re.escape(key)}|\"{re.escape(key)}\"|'{re.escape(key)}')\s*=")
    for index in range(start - 1 if from_top else start, len(lines)):  # the lines after the header
        if _HEADER.match(lines[index]):
            break
        if assignment.match(lines[index]):
            return index + 1
    return start


def _shown(value) -> str:
    if isinstance(value, datetime):
        return f"the date and time {value.isoformat()}"
    return repr(value)


def _where(line: int) -> str:
    return f"line {line}" if line else "an [[exception]] entry"


def _entry(raw, line: int, text: str, problems: list) -> Optional[Entry]:
    if not isinstance(raw, dict):
        problems.append((line, "an [[exception]] entry must be a table of keys"))
        return None
    found = len(problems)
    for key in sorted(set(raw) - set(KEYS)):
        problems.append((_key_line(text, line, key), f"unknown key {key!r} (the keys are {', '.join(KEYS)})"))
    values = {}
    for key in REQUIRED_TEXT:
        value = raw.get(key)
        if not isinstance(value, str) or not value.strip():
            problems.append((_key_line(text, line, key) if key in raw else line,
                             f"{key} is missing" if key not in raw else f"{key} must be non-empty text"))
        else:
            values[key] = value.strip()
    for key in OPTIONAL_PATTERNS:
        value = raw.get(key, "*")
        if not isinstance(value, str) or not value.strip():
            problems.append((_key_line(text, line, key), f"{key} must be non-empty text (a pattern)"))
        else:
            values[key] = value.strip()
    expires = raw.get("expires")
    if expires is None:
        problems.append((line, "expires is missing (a date such as 2027-06-30, without quotes)"))
    elif not isinstance(expires, date) or isinstance(expires, datetime):
        problems.append((_key_line(text, line, "expires"),
                         f"expires must be a date such as 2027-06-30, without quotes, not {_shown(expires)}"))
    for key in ("control", "resource") + OPTIONAL_PATTERNS:
        if key in values:
            try:
                compile_pattern(values[key])
            except PatternError as error:
                problems.append((_key_line(text, line, key),
                                 f"the {key} pattern {values[key]!r} cannot be read: {error}"))
    if len(problems) > found:
        return None
    return Entry(line=line, control=values["control"], resource=values["resource"], reason=values["reason"],
                 owner=values["owner"], expires=expires, region=values["region"], account=values["account"])


def parse(text: str) -> ExceptionsFile:
    """The entries of the file's text, or its problem."""
    result = ExceptionsFile(present=True)
    try:
        data = tomllib.loads(text)
    except tomllib.TOMLDecodeError as error:
        message = str(error)
        position, end = _TOML_POSITION.search(message), _TOML_END.search(message)
        if position:
            message = f"line {position.group(1)}: {message[:position.start()]}"
        elif end:
            message = f"line {max(1, len(text.splitlines()))} (the end of the file): {message[:end.start()]}"
        result.problem = f"{DISPLAY_NAME} is not valid TOML: {message}"
        return result
    problems = []
    for key in sorted(set(data) - {"exception"}):
        problems.append((_key_line(text, 1, key, from_top=True),
                         f"unknown top-level key {key!r}: each exception is an [[exception]] table"))
    raw_entries = data.get("exception", [])
    if not isinstance(raw_entries, list):
        problems.append((0, "exception must be written as [[exception]] tables"))
        raw_entries = []
    lines = _entry_lines(text, len(raw_entries))
    for raw, line in zip(raw_entries, lines):
        entry = _entry(raw, line, text, problems)
        if entry is not None:
            result.entries.append(entry)
    if problems:
        problems.sort(key=lambda problem: problem[0])
        listed = "; ".join(f"{_where(line)}: {message}" for line, message in problems)
        result.problem = f"{DISPLAY_NAME}: {listed}"
        result.entries = []
    return result


def read_text(path: Path) -> Optional[str]:
    """The file's text, None when there is no file; raises OSError or
    ValueError for a file that is not one to read (a pipe, a device, a huge
    or undecodable file)."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        return None
    with os.fdopen(fd, "rb") as stream:
        info = os.fstat(stream.fileno())
        if not stat.S_ISREG(info.st_mode):
            raise ValueError("it is not a regular file")
        data = stream.read(MAX_FILE_BYTES + 1)
    if len(data) > MAX_FILE_BYTES:
        raise ValueError(f"it is larger than {MAX_FILE_BYTES // 1024} KiB")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise ValueError(f"it is not UTF-8 text (byte {error.start})") from error


def load(path: Path = None) -> ExceptionsFile:
    """The user's exceptions file; never raises."""
    path = path or paths.EXCEPTIONS_FILE
    try:
        text = read_text(path)
    except (OSError, ValueError) as error:
        reason = getattr(error, "strerror", None) or str(error)
        return ExceptionsFile(present=True, problem=f"{DISPLAY_NAME} cannot be read: {reason}")
    if text is None:
        return ExceptionsFile()
    return parse(text)


# --- applying it to a run's findings -------------------------------------------

@dataclass(frozen=True)
class EntryOutcome:
    entry: Entry
    state: str
    alarms: int  # alarms of this run it matches


@dataclass(frozen=True)
class Acceptance:
    position: int  # of the accepted finding in Outcome.findings
    entry: int  # the entry that accepted it: its number in the file, from 1
    line: int  # where that entry is
    original_reason: str


@dataclass
class Outcome:
    findings: list
    acceptances: list = field(default_factory=list)
    entries: list = field(default_factory=list)  # EntryOutcome, in file order


def _file_row(package_name: str, account_id: str, status: str, reason: str) -> Finding:
    return Finding(package=package_name, control_id=FILE_CONTROL_ID, control_title=FILE_CONTROL_TITLE,
                   severity="high" if status == "error" else "info", status=status, reason=reason,
                   resource=DISPLAY_NAME, region="", account_id=account_id)


def _accepted(finding: Finding, entry: Entry) -> Finding:
    reason = (f"{ACCEPTED_PREFIX} (owner {entry.owner}, expires {entry.expires.isoformat()}, {entry.where()}): "
              f"{entry.reason}. Original finding: alarm: {finding.reason}")
    return replace(finding, status="skip", reason=reason)


def _expired(finding: Finding, entry: Entry) -> Finding:
    note = (f"The accepted risk for this finding expired on {entry.expires.isoformat()} (owner {entry.owner}, "
            f"{entry.where()}): renew the exception or fix the finding.")
    return replace(finding, reason=f"{finding.reason} {note}".strip())


def _state(entry: Entry, alarms: int, expired: bool, package_controls, known_controls, errored_controls) -> str:
    if not any(glob_match(entry.control, c) for c in package_controls):
        named_anywhere = any(glob_match(entry.control, c) for c in known_controls)
        return OTHER_PACKAGE if named_anywhere else STALE
    if alarms:
        return EXPIRED if expired else IN_FORCE
    if any(glob_match(entry.control, c) for c in errored_controls):
        return UNVERIFIED
    return STALE


def _stale_reason(outcome: EntryOutcome, package_controls, today: date) -> str:
    entry = outcome.entry
    patterns = ", ".join(f"{k} {v!r}" for k, v in entry.patterns().items() if v != "*" or k in ("control", "resource"))
    if not any(glob_match(entry.control, c) for c in package_controls):
        why = "its control pattern names no control of any package"
    else:
        why = "the finding was fixed or gone, or the patterns do not name it"
    lapsed = f"; it also expired on {entry.expires.isoformat()}" if entry.expired_on(today) else ""
    return (f"Stale exception at {entry.where()} ({patterns}; owner {entry.owner}): it matches no alarm of this "
            f"run: {why}{lapsed}. Remove the entry or correct its patterns.")


def apply(findings: list, exceptions_file: ExceptionsFile, today: date, package_name: str, account_id: str,
          package_controls, known_controls) -> Outcome:
    """The run's findings with the accepted alarms turned into skip rows, the
    expired ones annotated, and a row for the file's problem or for each
    stale entry at the end. `package_controls` are the ids of this package's
    controls, `known_controls` those of every package, so that an entry for
    another package is neither applied nor called stale here."""
    if exceptions_file.problem:
        reason = f"{exceptions_file.problem}. The assessment ran as if there were no exceptions file. Fix the file."
        return Outcome(findings=list(findings) + [_file_row(package_name, account_id, "error", reason)])
    entries = exceptions_file.entries
    if not entries:
        return Outcome(findings=list(findings))
    alarms = dict.fromkeys(range(len(entries)), 0)
    result, acceptances = [], []
    by_control = {}  # control id -> the entries whose control pattern names it
    for finding in findings:
        if finding.status != "alarm":
            result.append(finding)
            continue
        if finding.control_id not in by_control:
            by_control[finding.control_id] = [i for i, entry in enumerate(entries)
                                              if glob_match(entry.control, finding.control_id)]
        matching = [i for i in by_control[finding.control_id] if entries[i].matches(finding)]
        for i in matching:
            alarms[i] += 1
        current = next((i for i in matching if not entries[i].expired_on(today)), None)
        if current is not None:
            acceptances.append(Acceptance(len(result), current + 1, entries[current].line, finding.reason))
            result.append(_accepted(finding, entries[current]))
        elif matching:
            latest = max((entries[i] for i in matching), key=lambda e: e.expires)
            result.append(_expired(finding, latest))
        else:
            result.append(finding)
    errored = {f.control_id for f in findings if f.status == "error"}
    outcomes = [EntryOutcome(entry, _state(entry, alarms[i], entry.expired_on(today), package_controls,
                                           known_controls, errored), alarms[i])
                for i, entry in enumerate(entries)]
    for outcome in outcomes:
        if outcome.state == STALE:
            result.append(_file_row(package_name, account_id, "info", _stale_reason(outcome, package_controls, today)))
    return Outcome(findings=result, acceptances=acceptances, entries=outcomes)


def known_control_ids(mods_dir: Path) -> set:
    """The control ids of every package under mods_dir (/mods)."""
    ids = set()
    for manifest in sorted(Path(mods_dir).glob("*/package.toml")):
        try:
            data = tomllib.loads(manifest.read_text(encoding="utf-8"))
        except (OSError, UnicodeDecodeError, tomllib.TOMLDecodeError):
            continue
        controls = data.get("control", [])
        if isinstance(controls, list):
            ids.update(c["id"] for c in controls if isinstance(c, dict) and isinstance(c.get("id"), str))
    return ids
