"""Builds the package directories of /mods from the control library.

The library (controls/) holds every control once: controls/<service>.toml
lists them, controls/<service>/<id>.sql holds each query. A package source
(packages/<name>.toml) groups library controls by id, may add controls of its
own (queries in packages/<name>/), or takes every library control grouped by
service (`all_controls = true`). Each package directory made here is
self-contained, in the form a user's own package takes (see packages.py):

    python3 -m quorvel_assess.assemble CONTROLS_DIR PACKAGES_DIR OUTPUT_DIR

Any inconsistency (an unknown control id, a missing query, a duplicate, a
framework mapping to an item that controls/frameworks/ does not list) stops
the build with a message.
"""

import json
import shutil
import sys
import tomllib
from dataclasses import dataclass, field
from pathlib import Path

from . import frameworks

CONTROL_KEYS = ("id", "title", "description", "severity", "severity_reason", "remediation", "tables", "skip_reason",
                "manual", "account_wide") + frameworks.KEYS


class AssemblyError(Exception):
    pass


@dataclass
class LibraryControl:
    entry: dict
    sql_path: Path = None
    service: str = ""


@dataclass
class Library:
    controls: dict = field(default_factory=dict)  # id -> LibraryControl, in file order
    services: list = field(default_factory=list)  # (service, title, [ids])


def load_library(directory: Path) -> Library:
    library = Library()
    for manifest in sorted(directory.glob("*.toml")):
        service = manifest.stem
        data = tomllib.loads(manifest.read_text(encoding="utf-8"))
        ids = []
        for entry in data.get("control", []):
            control_id = entry.get("id")
            if not control_id:
                raise AssemblyError(f"{manifest}: a control has no id")
            if control_id in library.controls:
                raise AssemblyError(f"{manifest}: control {control_id} is defined twice")
            sql_path = None
            if "manual" not in entry:
                sql_path = directory / service / f"{control_id}.sql"
                if not sql_path.is_file():
                    raise AssemblyError(f"{manifest}: control {control_id} has no query {sql_path}")
            library.controls[control_id] = LibraryControl(entry, sql_path, service)
            ids.append(control_id)
        library.services.append((service, data.get("title", service), ids))
    return library


def _toml_value(value) -> str:
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (list, tuple)):
        return "[" + ", ".join(_toml_value(v) for v in value) + "]"
    raise AssemblyError(f"cannot write {value!r} to a manifest")


def _toml_table(header: str, entry: dict, keys) -> str:
    lines = [f"[[{header}]]"]
    for key in keys:
        if key in entry:
            lines.append(f"{key} = {_toml_value(entry[key])}")
    return "\n".join(lines) + "\n"


def check_mappings(where: str, control_id: str, entry: dict, references: dict) -> None:
    """Raises AssemblyError when the control maps to items its framework's
    reference list does not have."""
    mappings = {}
    for key in frameworks.KEYS:
        ids = entry.get(key, [])
        if not isinstance(ids, list) or not all(isinstance(i, str) for i in ids):
            raise AssemblyError(f"{where}: control {control_id}: {key} must be a list of item ids")
        if ids:
            mappings[key] = ids
    problems = frameworks.mapping_problems(mappings, references)
    if problems:
        raise AssemblyError(f"{where}: control {control_id}: {'; '.join(problems)}")


def assemble_package(source: Path, library: Library, output: Path, references: dict) -> None:
    data = tomllib.loads(source.read_text(encoding="utf-8"))
    name = source.stem
    local_dir = source.parent / name
    target = output / name
    if target.exists():
        shutil.rmtree(target)
    (target / "controls").mkdir(parents=True)

    own = {}
    for entry in data.get("control", []):
        control_id = entry["id"]
        sql_path = None if "manual" in entry else local_dir / f"{control_id}.sql"
        if sql_path is not None and not sql_path.is_file():
            raise AssemblyError(f"{source}: control {control_id} has no query {sql_path}")
        own[control_id] = LibraryControl(entry, sql_path, "")

    groups = list(data.get("group", []))
    if data.get("all_controls"):
        # Every control, the reviews no API can decide among them: the
        # broadest package covers each benchmark the library serves in full.
        groups = [{"id": service, "title": title, "controls": ids} for service, title, ids in library.services if ids]

    chosen = []
    for group in groups:
        for control_id in group.get("controls", []):
            control = own.get(control_id) or library.controls.get(control_id)
            if control is None:
                raise AssemblyError(f"{source}: group {group.get('title')!r} names an unknown control {control_id}")
            if control_id not in [c for c, _ in chosen]:
                chosen.append((control_id, control))

    parts = [f"title = {_toml_value(data.get('title', name))}\n",
             f"description = {_toml_value(data.get('description', ''))}\n"]
    for group in groups:
        parts.append("\n" + _toml_table("group", group, ("id", "title", "description", "controls")))
    for control_id, control in chosen:
        check_mappings(str(source) if control_id in own else f"controls/{control.service}.toml", control_id,
                       control.entry, references)
        entry = dict(control.entry)
        if control.sql_path is not None:
            entry["query"] = f"controls/{control_id}.sql"
            shutil.copyfile(control.sql_path, target / "controls" / f"{control_id}.sql")
        parts.append("\n" + _toml_table("control", entry, CONTROL_KEYS + ("query",)))
    (target / "package.toml").write_text("".join(parts), encoding="utf-8")


def assemble(controls_dir: Path, packages_dir: Path, output: Path) -> None:
    library = load_library(controls_dir)
    try:
        references = frameworks.load(controls_dir / "frameworks")
    except frameworks.ReferenceError as error:
        raise AssemblyError(str(error)) from error
    output.mkdir(parents=True, exist_ok=True)
    for source in sorted(packages_dir.glob("*.toml")):
        assemble_package(source, library, output, references)


def main(argv) -> int:
    if len(argv) != 3:
        print("usage: python3 -m quorvel_assess.assemble CONTROLS_DIR PACKAGES_DIR OUTPUT_DIR", file=sys.stderr)
        return 64
    try:
        assemble(Path(argv[0]), Path(argv[1]), Path(argv[2]))
    except (AssemblyError, OSError, tomllib.TOMLDecodeError, KeyError) as error:
        print(f"assemble: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
