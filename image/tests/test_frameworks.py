"""Framework mappings: the reference lists, the mappings of every control
as the image assembles them, severities that follow Security Hub, the CIS
table of CONTROLS.md, and the mappings a run keeps in the database."""

import shutil
from pathlib import Path

import psycopg
import pytest

from quorvel_assess import assemble, catalogue, check, database, frameworks, packages, paths

from conftest import IMAGE_DIR

REFERENCE_DIR = IMAGE_DIR / "controls" / "frameworks"
REFERENCES = frameworks.load(REFERENCE_DIR)


# --- the reference lists ------------------------------------------------------------

@pytest.fixture
def reference_copy(tmp_path):
    target = tmp_path / "frameworks"
    shutil.copytree(REFERENCE_DIR, target)
    return target


@pytest.mark.parametrize("file, old, new, word", [
    ("security-hub.toml", 'id = "EC2.19"', 'id = "EC2.2"', "EC2.2 is listed twice"),
    ("security-hub.toml", 'severity = "critical"', 'severity = "info"', "severity 'info'"),
    ("security-hub.toml", 'severity = "high"', 'severity = "High"', "severity 'High'"),
    ("cis-aws-foundations-v3.toml", "level = 2", "level = 3", "level 1 or 2"),
    ("cis-aws-foundations-v3.toml", 'assessment = "manual"', 'assessment = "partly"', "automated or manual"),
    ("well-architected.toml", 'title = "Use strong sign-in mechanisms"', 'title = ""', "SEC02-BP01 has no title"),
], ids=["duplicate", "security-hub-info", "security-hub-case", "cis-level", "cis-assessment", "no-title"])
def test_a_malformed_reference_list_is_refused(reference_copy, file, old, new, word):
    path = reference_copy / file
    text = path.read_text()
    assert old in text
    path.write_text(text.replace(old, new, 1))
    with pytest.raises(frameworks.ReferenceError) as raised:
        frameworks.load(reference_copy)
    assert word in str(raised.value)


def test_every_cis_recommendation_is_listed_once_in_the_benchmarks_order():
    numbers = list(REFERENCES["cis"].items)
    assert numbers == sorted(numbers, key=lambda n: frameworks.sort_key("cis", n))
    sections = {n.split(".")[0] for n in numbers}
    assert sections == {"1", "2", "3", "4", "5"} and len(numbers) == len(set(numbers))
    automated_reviews = [i.id for i in REFERENCES["cis"].ordered() if i.review_only and i.assessment == "automated"]
    assert not automated_reviews, f"automated recommendations marked review_only: {automated_reviews}"


# --- mappings in manifests --------------------------------------------------------------

CONTROL = '[[control]]\nid = "c"\ntitle = "A control"\nseverity = "high"\nmanual = "Look."\n'


@pytest.mark.parametrize("lines, mappings, problem", [
    ('cis = ["5.2", "5.3", "5.2"]\nsecurity_hub = ["EC2.13"]', {"cis": ("5.2", "5.3"), "security_hub": ("EC2.13",)},
     None),
    ("", {}, None),
    ('security_hub = "EC2.19"', {}, "security_hub must be a list"),
    ("cis = [4.8]", {}, "cis must be a list"),
    ('well_architected = ["SEC 01"]', {}, "well_architected must be a list"),
    ('well_architected = ["<b>"]', {}, "well_architected must be a list"),
    ("severity_reason = 3", {}, "severity_reason must be text"),
], ids=["read", "none", "text-not-list", "number", "space", "markup", "reason-not-text"])
def test_a_manifest_maps_controls_to_items(tmp_path, lines, mappings, problem):
    (tmp_path / "package.toml").write_text(CONTROL + lines + "\n")
    (control,) = packages.load(tmp_path).controls
    assert control.mappings() == mappings
    if problem is None:
        assert control.problem is None
    else:
        assert problem in (control.problem or ""), control.problem


@pytest.fixture
def small_library(tmp_path):
    """A control library of one review control, its reference lists, and a
    package of its own control beside it; returns (controls, packages)."""
    controls, sources = tmp_path / "controls", tmp_path / "packages"
    controls.mkdir()
    sources.mkdir()
    shutil.copytree(REFERENCE_DIR, controls / "frameworks")
    return controls, sources


def write_library(small_library, library_lines="", package_lines=""):
    controls, sources = small_library
    (controls / "demo.toml").write_text('title = "Demo"\n' + CONTROL.replace('"c"', '"lib"') + library_lines + "\n")
    (sources / "mine.toml").write_text('[[group]]\ntitle = "All"\ncontrols = ["lib", "own"]\n'
                                       + CONTROL.replace('"c"', '"own"') + package_lines + "\n")


@pytest.mark.parametrize("lines, word", [
    ('cis = ["9.9"]', "cis names unknown item 9.9"),
    ('cis = ["5.2", "5.7", "6.1"]', "cis names unknown items 5.7, 6.1"),
    ('security_hub = ["ec2.19"]', "security_hub names unknown item ec2.19"),
    ('security_hub = ["CIS.1.1"]', "security_hub names unknown item CIS.1.1"),
    ('well_architected = ["SEC12-BP01"]', "well_architected names unknown item SEC12-BP01"),
    ('well_architected = "SEC01-BP01"', "well_architected must be a list"),
], ids=["cis", "cis-several", "security-hub-case", "security-hub-other-standard", "well-architected", "not-a-list"])
@pytest.mark.parametrize("where", ["library", "package"])
def test_the_assembly_refuses_items_the_reference_lists_lack(small_library, tmp_path, where, lines, word):
    write_library(small_library, **{f"{where}_lines": lines})
    with pytest.raises(assemble.AssemblyError) as raised:
        assemble.assemble(*small_library, tmp_path / "out")
    message = str(raised.value)
    assert word in message and ("lib" if where == "library" else "own") in message, message


def test_the_assembly_carries_the_mappings_into_the_package(small_library, tmp_path):
    write_library(small_library, 'cis = ["1.3"]\nwell_architected = ["SEC01-BP02"]\nseverity_reason = "a review"',
                  'security_hub = ["IAM.9", "IAM.6"]')
    assemble.assemble(*small_library, tmp_path / "out")
    loaded = {c.id: c for c in packages.load(tmp_path / "out" / "mine").controls}
    assert loaded["lib"].mappings() == {"cis": ("1.3",), "well_architected": ("SEC01-BP02",)}
    assert loaded["lib"].severity_reason == "a review"
    assert loaded["own"].mappings() == {"security_hub": ("IAM.9", "IAM.6")}


# --- every control of the image ------------------------------------------------------------

def test_every_control_names_known_items_and_its_well_architected_practices(library):
    unmapped = sorted(c.id for c in library.values() if not c.well_architected)
    assert not unmapped, f"controls without well_architected: {unmapped}"
    wrong = {c.id: frameworks.mapping_problems(c.mappings(), REFERENCES) for c in library.values()}
    wrong = {k: v for k, v in wrong.items() if v}
    assert not wrong, f"controls mapped to unknown items: {wrong}"
    broken = {c.id: c.problem for c in library.values() if c.problem}
    assert not broken, broken


def test_every_severity_follows_security_hub_or_says_where_it_comes_from(library):
    problems = {c.id: p for c in library.values() if (p := frameworks.severity_problem(c, REFERENCES))}
    assert not problems, "\n".join(f"{k}: {v}" for k, v in sorted(problems.items()))


# The ratings this engine's users asked to see: where Security Hub rates
# the same check, its rating; where it does not, ours.
@pytest.mark.parametrize("control_id, severity", [
    ("s3_bucket_policy_not_public", "critical"),
    ("s3_bucket_acl_not_public", "critical"),
    ("rds_db_instance_not_publicly_accessible", "critical"),
    ("lambda_function_policy_not_public", "critical"),
    ("kms_key_policy_not_public", "critical"),
    ("kms_key_not_scheduled_for_deletion", "critical"),
    ("iam_root_mfa_not_virtual", "critical"),
    ("cloudtrail_bucket_not_public", "critical"),
    ("ec2_security_group_service_ports_restricted", "critical"),
    ("ec2_default_security_group_restricts_all_traffic", "high"),
    ("s3_bucket_public_access_block", "high"),
    ("rds_db_instance_auto_minor_version_upgrade", "high"),
    ("ec2_instance_no_public_ip", "high"),
    ("ecr_repository_image_scanning", "high"),
    ("accessanalyzer_enabled_all_regions", "high"),
    ("ssm_managed_node_patch_compliant", "high"),
    ("ssm_document_public_sharing_blocked", "critical"),
    ("opensearch_domain_node_to_node_encryption", "medium"),
    ("opensearch_domain_https_required", "medium"),
    ("opensearch_domain_encrypted_at_rest", "medium"),
    ("opensearch_domain_in_vpc", "critical"),
    ("redshift_cluster_admin_username_not_default", "medium"),
    ("redshift_cluster_encrypted", "medium"),
    ("eks_cluster_secrets_encrypted", "medium"),
    ("guardduty_runtime_monitoring_enabled", "high"),
])
def test_the_ratings_of_the_issue(library, control_id, severity):
    control = library[control_id]
    assert control.severity == severity, (
        f"{control_id} is {control.severity}: {frameworks.severity_source(control, REFERENCES)}")


@pytest.mark.parametrize("severity, security_hub, reason, source, problem", [
    ("critical", ("EC2.13", "EC2.19"), "", "Security Hub EC2.19", None),
    ("high", ("EC2.13", "EC2.53"), "", "Security Hub EC2.13, EC2.53", None),
    ("high", ("EC2.13", "EC2.19"), "", "not stated", "Security Hub rates EC2.13, EC2.19 critical"),
    ("high", ("EC2.19",), "ours: a narrower check", "ours: a narrower check", None),
    ("low", (), "", "not stated", "has no severity_reason"),
    ("low", (), "our rating: no Security Hub control", "our rating: no Security Hub control", None),
], ids=["highest-of-several", "equal-ratings", "lower-unexplained", "explained", "no-source", "ours"])
def test_severity_sources(severity, security_hub, reason, source, problem):
    control = packages.Control(id="c", severity=severity, security_hub=security_hub, severity_reason=reason)
    assert frameworks.severity_source(control, REFERENCES) == source
    found = frameworks.severity_problem(control, REFERENCES)
    assert (found is None) if problem is None else (problem in (found or "")), found


# --- the CIS table ------------------------------------------------------------------------

@pytest.fixture(scope="module")
def benchmark(assembled):
    return packages.load(assembled / catalogue.BENCHMARK_PACKAGE)


def test_every_cis_recommendation_is_decided_by_the_benchmark_package(benchmark):
    gaps = []
    for item, queried, reviews in catalogue.benchmark_rows(benchmark, REFERENCES):
        if item.review_only and not reviews:
            gaps.append(f"{item.id} ({item.title}) is reviewed by hand but no review control names it")
        if not item.review_only and not queried:
            gaps.append(f"{item.id} ({item.title}) can be decided through the API but no control does")
    assert not gaps, "\n".join(gaps)


def test_the_catalogue_has_one_row_per_cis_recommendation(assembled, benchmark):
    text = catalogue.catalogue(assembled)
    table = text[text.index(f"## {REFERENCES['cis'].framework.title}"):]
    rows = [line for line in table.splitlines() if line.startswith("| ") and not line.startswith("| CIS ")]
    assert [row.split(" | ")[0][2:] for row in rows] == list(REFERENCES["cis"].items), table
    decided = {item.id: (queried, reviews) for item, queried, reviews in catalogue.benchmark_rows(benchmark, REFERENCES)}
    for row in rows:
        number, cell = row.split(" | ")[0][2:], row.split(" | ")[-1]
        queried, reviews = decided[number]
        assert all(f"`{c}`" in cell for c in queried + reviews), row
        assert ("manual" in cell) == bool(reviews or REFERENCES["cis"].items[number].review_only), row


# --- the database -------------------------------------------------------------------------

def package_of(name, **controls):
    return packages.Package(name=name, directory=Path("/mods") / name,
                            controls=[packages.Control(id=c, **m) for c, m in controls.items()])


def test_a_run_keeps_its_packages_mappings_for_the_reader(db):
    check.store_mappings(db, package_of("first", a={"cis": ("5.2", "5.3")}, b={"security_hub": ("EC2.19",)}))
    check.store_mappings(db, package_of("second", a={"cis": ("5.2",)}))
    # The next run of the first package, whose manifest lost a mapping.
    check.store_mappings(db, package_of("first", a={"cis": ("5.3",), "well_architected": ("SEC05-BP02",)}, b={}))
    with database.connect(role=paths.READER_ROLE, autocommit=True) as reader:
        rows = reader.execute("select package, control_id, framework, item from assessment.control_framework"
                              " order by 1, 2, 3, 4").fetchall()
        assert rows == [("first", "a", "cis", "5.3"), ("first", "a", "well_architected", "SEC05-BP02"),
                        ("second", "a", "cis", "5.2")]
        rights = reader.execute(
            "select privilege_type from information_schema.role_table_grants where grantee = current_user"
            " and table_schema = 'assessment' and table_name = 'control_framework'").fetchall()
        assert rights == [("SELECT",)]
        with pytest.raises(psycopg.Error):
            reader.execute("delete from assessment.control_framework")
