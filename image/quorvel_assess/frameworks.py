"""The frameworks a control names the items of: the CIS AWS Foundations
Benchmark v3.0.0 (`cis`), AWS Security Hub's controls (`security_hub`) and
the Well-Architected Framework's best practices (`well_architected`).

Their reference lists live beside the control library, in
controls/frameworks/: each item's id and a short title, plus the
benchmark's assessment status and level, and Security Hub's severity. A
control's manifest maps it to items by id:

    cis = ["4.8"]
    security_hub = ["CloudWatch.8"]
    well_architected = ["SEC04-BP03"]
    severity_reason = "…"   # only where the severity is not Security Hub's

A control mapped to Security Hub takes the highest severity of its ids
there; `severity_reason` says where any other severity comes from.
"""

import re
import tomllib
from dataclasses import dataclass, field
from functools import lru_cache
from pathlib import Path

from .findings import SEVERITIES


@dataclass(frozen=True)
class Framework:
    key: str  # the manifest key
    title: str
    short: str  # how a page names one of its items: "CIS 4.8"
    file: str


FRAMEWORKS = (
    Framework("cis", "CIS AWS Foundations Benchmark v3.0.0", "CIS", "cis-aws-foundations-v3.toml"),
    Framework("security_hub", "AWS Security Hub controls", "Security Hub", "security-hub.toml"),
    Framework("well_architected", "AWS Well-Architected Framework", "Well-Architected", "well-architected.toml"),
)
KEYS = tuple(f.key for f in FRAMEWORKS)
BY_KEY = {f.key: f for f in FRAMEWORKS}
# What a mapping may hold: "2.1.4", "CloudTrail.1", "SEC04-BP01".
ITEM_ID = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]{0,39}$")
ASSESSMENTS = ("automated", "manual")
RANK = {severity: rank for rank, severity in enumerate(SEVERITIES)}  # critical first


@dataclass(frozen=True)
class Item:
    id: str
    title: str
    severity: str = ""  # Security Hub's rating
    assessment: str = ""  # the benchmark's: automated or manual
    level: int = 0  # the benchmark's profile level
    review_only: bool = False  # no API can decide it: a review control stands for it


@dataclass
class Reference:
    framework: Framework
    items: dict = field(default_factory=dict)  # id -> Item, in file order

    def ordered(self) -> list:
        return list(self.items.values())


class ReferenceError(Exception):
    pass


def default_directory() -> Path:
    """controls/frameworks of the source tree, or of the image's install."""
    for base in (Path(__file__).resolve().parent.parent, Path("/usr/share/quorvel-assess")):
        candidate = base / "controls" / "frameworks"
        if candidate.is_dir():
            return candidate
    return Path("/usr/share/quorvel-assess/controls/frameworks")


def _item(framework: Framework, entry, source: Path) -> Item:
    if not isinstance(entry, dict) or not isinstance(entry.get("id"), str) or not ITEM_ID.match(entry["id"]):
        raise ReferenceError(f"{source}: an item has no valid id: {entry!r}")
    item = Item(id=entry["id"], title=str(entry.get("title", "")).strip(), severity=entry.get("severity", ""),
                assessment=entry.get("assessment", ""), level=entry.get("level", 0),
                review_only=bool(entry.get("review_only", False)))
    if not item.title:
        raise ReferenceError(f"{source}: item {item.id} has no title")
    if framework.key == "security_hub" and item.severity not in ("critical", "high", "medium", "low"):
        raise ReferenceError(f"{source}: item {item.id} has severity {item.severity!r}, "
                             f"not one of critical, high, medium, low")
    if framework.key == "cis" and (item.assessment not in ASSESSMENTS or item.level not in (1, 2)):
        raise ReferenceError(f"{source}: item {item.id} needs assessment automated or manual and level 1 or 2")
    return item


def load(directory=None) -> dict:
    """{framework key: Reference}; raises ReferenceError on a malformed list."""
    directory = Path(directory) if directory is not None else default_directory()
    return _load(str(directory))


@lru_cache(maxsize=4)
def _load(directory: str) -> dict:
    references = {}
    for framework in FRAMEWORKS:
        source = Path(directory) / framework.file
        try:
            data = tomllib.loads(source.read_text(encoding="utf-8"))
        except (OSError, tomllib.TOMLDecodeError) as error:
            raise ReferenceError(f"{source} cannot be read: {error}") from error
        reference = Reference(framework)
        for entry in data.get("item", []):
            item = _item(framework, entry, source)
            if item.id in reference.items:
                raise ReferenceError(f"{source}: item {item.id} is listed twice")
            reference.items[item.id] = item
        references[framework.key] = reference
    return references


def mapping_problems(mappings: dict, references: dict) -> list:
    """What is wrong with a control's mappings ({key: ids}): ids that are
    not items of their framework's reference list."""
    problems = []
    for key, ids in mappings.items():
        known = references[key].items
        unknown = [i for i in ids if i not in known]
        if unknown:
            problems.append(f"{key} names unknown item{'s' if len(unknown) > 1 else ''} {', '.join(unknown)}")
    return problems


def security_hub_severity(ids, references: dict):
    """The highest severity Security Hub gives the ids; None without any."""
    items = references["security_hub"].items
    ratings = [items[i].severity for i in ids if i in items]
    return min(ratings, key=RANK.__getitem__) if ratings else None


def severity_source(control, references: dict) -> str:
    """Where the control's severity comes from, in a few words."""
    expected = security_hub_severity(control.security_hub, references)
    if expected is not None and expected == control.severity and not control.severity_reason:
        items = references["security_hub"].items
        deciding = [i for i in control.security_hub if items[i].severity == expected]
        return "Security Hub " + ", ".join(deciding)
    if control.severity_reason:
        return control.severity_reason
    return "not stated"


def severity_problem(control, references: dict):
    """Why the control's severity is not what its mappings make it, or None."""
    expected = security_hub_severity(control.security_hub, references)
    if expected is None:
        if not control.severity_reason:
            return f"severity {control.severity} comes from no Security Hub control and has no severity_reason"
        return None
    if control.severity != expected and not control.severity_reason:
        return (f"severity {control.severity}, but Security Hub rates {', '.join(control.security_hub)} {expected}; "
                f"follow it or say why in severity_reason")
    return None


def sort_key(framework_key: str, item_id: str):
    """CIS numbers in numeric order (1.2 before 1.10); others as text."""
    if framework_key == "cis":
        return tuple(int(part) if part.isdigit() else 0 for part in item_id.split("."))
    return (item_id,)
