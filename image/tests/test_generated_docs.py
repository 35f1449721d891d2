"""The committed catalogue and policy are what the code generates now."""

from pathlib import Path

from quorvel_assess import catalogue, permissions
from quorvel_assess.collectors import registry

from conftest import IMAGE_DIR

HINT = "stale: run scripts/generate-image-docs and commit the result"


def committed(name: str) -> str:
    for directory in (IMAGE_DIR, Path("/usr/share/quorvel-assess")):
        if (directory / name).is_file():
            return (directory / name).read_text()
    raise AssertionError(f"{name} is not in the image's sources")


def test_controls_md_is_current(assembled):
    assert committed("CONTROLS.md") == catalogue.catalogue(assembled), f"CONTROLS.md is {HINT}"


def test_assessment_policy_is_current():
    assert committed("assessment-policy.json") == permissions.policy_text(registry().values()), \
        f"assessment-policy.json is {HINT}"


def test_the_policy_only_reads():
    actions = permissions.policy(registry().values())["Statement"][0]["Action"]
    verbs = ("Get", "BatchGet", "List", "Describe", "GenerateCredentialReport", "Search", "Head", "Lookup")
    writes = [a for a in actions if not a.split(":", 1)[1].startswith(verbs)]
    assert not writes, f"actions that are not reads: {writes}"
