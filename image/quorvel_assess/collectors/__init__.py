"""The collectors: one module per AWS service, each with a list TABLES of the
inventory tables it fills (see table.py). Every module of this package but
table.py is a collector; registry() finds them all."""

import importlib
import pkgutil
from functools import lru_cache

from .table import GLOBAL, REGIONAL, Table

_NOT_COLLECTORS = {"table"}


@lru_cache(maxsize=None)
def registry() -> dict:
    """Every inventory table by name."""
    tables = {}
    for module_info in sorted(pkgutil.iter_modules(__path__), key=lambda m: m.name):
        if module_info.name in _NOT_COLLECTORS:
            continue
        module = importlib.import_module(f"{__name__}.{module_info.name}")
        for table in getattr(module, "TABLES", ()):
            if table.name in tables:
                raise ValueError(f"table {table.name} is declared twice")
            tables[table.name] = table
    for table in tables.values():
        if table.parent and table.parent not in tables:
            raise ValueError(f"table {table.name} builds on an unknown table {table.parent}")
    return tables


def with_parents(names) -> list:
    """The named tables and every table they build on, parents first."""
    tables = registry()
    ordered = []
    seen = set()

    def visit(name):
        if name in seen:
            return
        seen.add(name)
        parent = tables[name].parent
        if parent:
            visit(parent)
        ordered.append(tables[name])

    for name in names:
        visit(name)
    return ordered


__all__ = ["GLOBAL", "REGIONAL", "Table", "registry", "with_parents"]
