"""Fixture cases of the controls: for each control, an account with at least
one resource that passes and one that fails, and the verdicts expected.

A case either seeds moto (`seed`, given a boto3 session inside the double;
it returns {fragment of a resource ARN or id: expected status}) or, for an
API that moto lacks, stubs the API's responses with botocore's Stubber
(`stubs`: {service: [(operation, response[, expected parameters]), ...]}
in call order, per region; a key "service@region" gives one region its own
list; `expect`: the expected statuses). Stubbed responses are checked
against botocore's model of the API, so they have the shape AWS gives.
`absent` names resources the control must leave out (no row at all).

Every module of this package holds a list CASES; test_controls.py runs
them all.
"""

import importlib
import pkgutil
from dataclasses import dataclass, field
from typing import Callable, Optional


@dataclass(frozen=True)
class Case:
    control: str
    seed: Optional[Callable] = None
    stubs: dict = field(default_factory=dict)
    expect: dict = field(default_factory=dict)
    regions: tuple = ("eu-west-1", "us-east-1")
    name: str = ""
    absent: tuple = ()

    @property
    def label(self) -> str:
        return f"{self.control}-{self.name}" if self.name else self.control


def all_cases() -> list:
    cases = []
    for module_info in sorted(pkgutil.iter_modules(__path__), key=lambda m: m.name):
        module = importlib.import_module(f"{__name__}.{module_info.name}")
        cases.extend(getattr(module, "CASES", ()))
    return cases
