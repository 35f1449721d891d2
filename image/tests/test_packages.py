"""Loading packages: what a user's own package may get wrong, and the
packages the image ships."""

from pathlib import Path

import pytest

from quorvel_assess import assemble, packages, views

from conftest import IMAGE_DIR

KNOWN = {"aws_iam_account_summary", "aws_ec2_security_group"}


def write_package(directory: Path, manifest: str, queries=None) -> Path:
    directory.mkdir(parents=True, exist_ok=True)
    (directory / "package.toml").write_text(manifest)
    for name, text in (queries or {}).items():
        (directory / name).parent.mkdir(parents=True, exist_ok=True)
        (directory / name).write_text(text)
    return directory


def test_a_complete_package_loads(tmp_path):
    package = packages.load(write_package(tmp_path / "mine", """
title = "Mine"
[[group]]
title = "G"
controls = ["c1"]
[[control]]
id = "c1"
title = "One"
severity = "low"
tables = ["aws_iam_account_summary"]
[[control]]
id = "c2"
title = "Review"
manual = "Look at it."
""", {"controls/c1.sql": "select 1"}), known_tables=KNOWN)
    assert package.problem is None
    assert [c.id for c in package.controls] == ["c1", "c2"]
    assert package.controls[0].query == "select 1" and package.controls[0].group == "G"
    assert package.controls[1].manual == "Look at it."
    assert package.tables() == ["aws_iam_account_summary"]


@pytest.mark.parametrize("manifest, problem", [
    ("title = ", "cannot be read"),
    ("[[control]\nid='x'", "cannot be read"),
    ("control = 3", "array of tables"),
])
def test_an_unreadable_manifest_is_a_package_problem(tmp_path, manifest, problem):
    package = packages.load(write_package(tmp_path / "bad", manifest), known_tables=KNOWN)
    assert problem in package.problem


def test_a_missing_manifest_is_a_package_problem(tmp_path):
    (tmp_path / "empty").mkdir()
    assert "does not exist" in packages.load(tmp_path / "empty").problem


@pytest.mark.parametrize("entry, problem", [
    ('id = "c1"\ntitle = "T"\ntables = ["aws_iam_account_summary"]', "cannot read query"),
    ('id = "c1"\ntitle = "T"\ntables = ["aws_nothing"]', "unknown table aws_nothing"),
    ('id = "c1"\ntitle = "T"\ntables = []', "tables must be"),
    ('id = "c1"\ntitle = "T"\nseverity = "urgent"\nmanual = "x"', "severity 'urgent'"),
    ('id = "bad id!"\ntitle = "T"\nmanual = "x"', "must be letters"),
    ('id = "c1"\ntitle = "T"\ntables = ["aws_iam_account_summary"]\nquery = "../../etc/passwd"', "outside the package"),
    ('id = "c1"\ntables = ["aws_iam_account_summary"]\nquery = "q.sql"', "title is missing"),
    ('id = "c1"\ntitle = "T"\ntables = ["aws_iam_account_summary"]\nquery = "q.sql"\naccount_wide = "all"',
     "account_wide 'all' must be one of 'any', 'every'"),
])
def test_a_malformed_control_is_marked_and_the_others_still_load(tmp_path, entry, problem):
    package = packages.load(write_package(tmp_path / "p", f"""
[[control]]
{entry}
[[control]]
id = "fine"
title = "Fine"
manual = "ok"
""", {"q.sql": "select 1"}), known_tables=KNOWN)
    assert package.problem is None
    assert problem in package.controls[0].problem
    assert package.controls[1].problem is None


def test_duplicate_ids_are_reported(tmp_path):
    package = packages.load(write_package(tmp_path / "p", """
[[control]]
id = "c"
title = "A"
manual = "x"
[[control]]
id = "c"
title = "B"
manual = "y"
"""))
    assert package.controls[0].problem is None
    assert "used twice" in package.controls[1].problem


def test_the_shipped_packages_assemble_and_load_cleanly(assembled):
    names = sorted(p.name for p in assembled.iterdir())
    assert names == ["aws-top-10", "aws-well-architected", "vez-orirar"]
    for directory in assembled.iterdir():
        package = packages.load(directory, known_tables=views.known_names())
        assert package.problem is None, package.problem
        assert package.controls, directory
        broken = {c.id: c.problem for c in package.controls if c.problem}
        assert not broken, broken
        grouped = {i for g in package.groups for i in g.controls}
        assert grouped == {c.id for c in package.controls}, "every control belongs to a group"


def test_the_baseline_holds_every_automated_library_control(assembled):
    library = assemble.load_library(IMAGE_DIR / "controls")
    automated = {i for i, c in library.controls.items() if "manual" not in c.entry}
    baseline = packages.load(assembled / "vez-orirar")
    assert {c.id for c in baseline.controls} == automated


def test_assembly_refuses_an_unknown_control(tmp_path):
    (tmp_path / "pk").mkdir()
    (tmp_path / "pk" / "x.toml").write_text('title = "X"\n[[group]]\ntitle = "G"\ncontrols = ["nope"]\n')
    with pytest.raises(assemble.AssemblyError, match="unknown control nope"):
        assemble.assemble(IMAGE_DIR / "controls", tmp_path / "pk", tmp_path / "out")
