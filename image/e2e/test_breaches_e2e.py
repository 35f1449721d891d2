"""Every package against an account seeded with breaches, each beside a
compliant twin (tools/seed_breaches.py): every breach alarms, no twin
does, and every row carries the severity its control's manifest gives.
The whole product runs, on one engine: the tool, the image, the double."""

import tomllib

import pytest

from conftest import CONTAINER, DOUBLE, Account, Engine, describe

PACKAGES = ("aws-top-10", "aws-well-architected", "vez-orirar")
REGIONS = "eu-west-1, us-east-1"


@pytest.fixture(scope="module")
def breaches(machine_lock, tmp_path_factory):
    engine = Engine("podman")
    assert engine.binary, "podman is not installed"
    engine.remove(CONTAINER)
    account = Account(engine, tmp_path_factory.mktemp("e2e-breaches"))
    account.start_double(seeder="seed_breaches.py")
    aws = account.home / ".aws"
    aws.mkdir(parents=True)
    profile = f"region = us-east-1\nendpoint_url = {account.endpoint}\nquorvel_regions = {REGIONS}\n"
    (aws / "config").write_text(f"[profile breaches]\n{profile}\n[profile breaches-other]\n{profile}")
    other = account.seeded["other_credentials"]
    (aws / "credentials").write_text(
        "[breaches]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\naws_secret_access_key = breaches-secret\n\n"
        f"[breaches-other]\naws_access_key_id = {other['AccessKeyId']}\n"
        f"aws_secret_access_key = {other['SecretAccessKey']}\naws_session_token = {other['SessionToken']}\n")
    aws.chmod(0o700)
    yield account
    engine.remove(CONTAINER)
    engine.remove(DOUBLE)


def manifest(account, package) -> dict:
    """The package's controls, by id, as the image assembled them."""
    text = account.engine("exec", CONTAINER, "cat", f"/mods/{package}/package.toml", check=True).stdout
    return {c["id"]: c for c in tomllib.loads(text)["control"]}


def wrong_verdicts(rows, controls, expected) -> list:
    """Each expected verdict the report does not give, with what it gave."""
    wrong = []
    for _, control, fragment, status in expected:
        if control not in controls:
            continue
        given = sorted({r["status"] for r in rows if r["control_id"] == control and fragment in r["resource"]})
        if given != [status]:
            wrong.append(f"{control} on {fragment}: expected {status}, the report gave {given or 'no row'}")
    return wrong


def wrong_severities(rows, controls) -> list:
    return sorted({f"{r['control_id']}: {r['severity']} in the report, {controls[r['control_id']]['severity']} "
                   f"in the manifest" for r in rows
                   if r["control_id"] in controls and r["severity"] != controls[r["control_id"]]["severity"]})


def assess(account, profile, packages) -> dict:
    """Each package's report rows: the first package with `run`, the others
    with `package` in the same container."""
    reports = {}
    for index, package in enumerate(packages):
        command = ("run", "--profile", profile, "--package", package) if index == 0 else ("package", package)
        result = account.tool(*command, timeout=1200)
        assert result.returncode == 0, describe(result)
        reports[package] = account.report(package)
    return reports


def test_every_breach_alarms_and_no_twin_does_in_every_package(breaches):
    expected = [e for e in breaches.seeded["expect"] if e[0] == breaches.seeded["accounts"]["main"]]
    assert expected, breaches.seeded
    problems, checked = [], set()
    for package, rows in assess(breaches, "breaches", PACKAGES).items():
        controls = manifest(breaches, package)
        checked |= {e[1] for e in expected if e[1] in controls}
        problems += [f"{package}: {p}" for p in wrong_verdicts(rows, controls, expected)]
        problems += [f"{package}: {p}" for p in wrong_severities(rows, controls)]
    assert not problems, "\n".join(problems)
    # vez-orirar has every control: each expected verdict was looked at.
    assert checked == {e[1] for e in expected}, sorted({e[1] for e in expected} - checked)


def test_account_wide_breaches_alarm_in_the_other_account(breaches):
    expected = [e for e in breaches.seeded["expect"] if e[0] == breaches.seeded["accounts"]["other"]]
    assert expected, breaches.seeded
    rows = assess(breaches, "breaches-other", ("vez-orirar",))["vez-orirar"]
    controls = manifest(breaches, "vez-orirar")
    problems = wrong_verdicts(rows, controls, expected) + wrong_severities(rows, controls)
    assert not problems, "\n".join(problems)
