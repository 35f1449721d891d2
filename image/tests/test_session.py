"""Signing in: the entrypoint's arguments, and every way the credentials
can fail, each with what is wrong and how to fix it."""

import json

import pytest

from quorvel_assess import session
from quorvel_assess.session import Target

ROLE = "arn:aws:iam::123456789012:role/Auditor"


@pytest.mark.parametrize("arguments, target", [
    (["dev"], Target("dev", "")),
    (["dev", ROLE], Target("dev", ROLE)),
    (["dev", "Auditor"], Target("dev", "Auditor")),
    # The tool leaves out an empty profile: a lone role ARN is the role.
    ([ROLE], Target("", ROLE)),
    (["arn:aws-us-gov:iam::123456789012:role/path/Auditor"], Target("", "arn:aws-us-gov:iam::123456789012:role/path/Auditor")),
    # A lone word is a profile, even one that looks almost like an ARN.
    (["arn:aws:iam::123:role/x"], Target("arn:aws:iam::123:role/x", "")),
    ([], Target("", "")),
])
def test_entrypoint_arguments(arguments, target):
    assert session.target_from_arguments(arguments) == target


def test_the_target_survives_the_entrypoint(cluster):
    session.save_target(Target("dev", ROLE))
    assert session.load_target() == Target("dev", ROLE)
    assert json.loads(cluster.SESSION_FILE.read_text()) == {"profile": "dev", "role": ROLE}


@pytest.fixture
def aws_dir(tmp_path, monkeypatch):
    """A ~/.aws of the test's making, and no credentials from the environment."""
    for name in ("AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_PROFILE",
                 "AWS_DEFAULT_PROFILE"):
        monkeypatch.delenv(name, raising=False)
    monkeypatch.setenv("AWS_CONFIG_FILE", str(tmp_path / "config"))
    monkeypatch.setenv("AWS_SHARED_CREDENTIALS_FILE", str(tmp_path / "credentials"))
    monkeypatch.setenv("AWS_EC2_METADATA_DISABLED", "true")
    monkeypatch.setenv("HOME", str(tmp_path))

    def write(config="", credentials=""):
        (tmp_path / "config").write_text(config)
        (tmp_path / "credentials").write_text(credentials)
    return write


KEYS = "aws_access_key_id = AKIAIOSFODNN7EXAMPLE\naws_secret_access_key = secret\n"


@pytest.mark.parametrize("config, credentials, target, what, fix", [
    ("", "", Target("missing"), 'profile "missing" is not in', "--profile"),
    ("[profile bare]\nregion = eu-west-1\n", "", Target("bare"), 'No AWS credentials were found for profile "bare"',
     "access key"),
    ("[profile half]\nregion = eu-west-1\n", "[half]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\n", Target("half"),
     "incomplete", "both"),
    ("[profile sso]\nregion = eu-west-1\nsso_start_url = https://example.awsapps.com/start\nsso_region = eu-west-1\n"
     "sso_account_id = 123456789012\nsso_role_name = Audit\n", "", Target("sso"), "SSO session", "aws sso login --profile sso"),
])
def test_credential_problems_say_what_is_wrong_and_how_to_fix_it(aws_dir, config, credentials, target, what, fix):
    aws_dir(config, credentials)
    with pytest.raises(session.CredentialProblem) as problem:
        session.open_session(target)
    assert what in problem.value.what
    assert fix in problem.value.fix


def test_a_rejected_key_is_explained(aws_dir):
    aws_dir("[profile dev]\nregion = us-east-1\n", "[dev]\n" + KEYS)
    from botocore.exceptions import ClientError

    rejected = ClientError({"Error": {"Code": "InvalidClientTokenId", "Message": "The security token is invalid."}},
                           "GetCallerIdentity")
    problem = session._explain(rejected, Target("dev"), "confirm the identity")
    assert "rejected the access key" in problem.what and "InvalidClientTokenId" in problem.what
    denied = ClientError({"Error": {"Code": "AccessDenied", "Message": "not trusted"}}, "AssumeRole")
    problem = session._explain(denied, Target("dev", ROLE), "assume the role")
    assert "Assuming the role was denied" in problem.what and "trust policy" in problem.fix


def test_a_profile_and_a_role_name_sign_in_to_the_profiles_account(aws_dir, monkeypatch):
    from moto import mock_aws

    aws_dir("[profile dev]\nregion = eu-west-1\n", "[dev]\n" + KEYS)
    with mock_aws():
        identity = session.open_session(Target("dev"))
        assert identity.account_id == "123456789012" and identity.home_region == "eu-west-1"
        assumed = session.open_session(Target("dev", "Auditor"))
        assert assumed.caller_arn.startswith("arn:aws:sts::123456789012:assumed-role/Auditor/")
        by_arn = session.open_session(Target("dev", ROLE))
        assert ":assumed-role/Auditor/" in by_arn.caller_arn
        # The role's credentials are what the clients use.
        sts = assumed.session.client("sts", region_name="eu-west-1")
        assert ":assumed-role/Auditor/" in sts.get_caller_identity()["Arn"]


def test_the_default_chain_serves_an_empty_profile(aws_dir, monkeypatch):
    from moto import mock_aws

    aws_dir("", "")
    monkeypatch.setenv("AWS_ACCESS_KEY_ID", "AKIAIOSFODNN7EXAMPLE")
    monkeypatch.setenv("AWS_SECRET_ACCESS_KEY", "secret")
    with mock_aws():
        identity = session.open_session(Target("", ROLE))
        assert ":assumed-role/Auditor/" in identity.caller_arn and identity.home_region == "us-east-1"


def test_a_role_that_is_not_a_role_is_refused(aws_dir):
    from moto import mock_aws

    aws_dir("[profile dev]\nregion = eu-west-1\n", "[dev]\n" + KEYS)
    with mock_aws(), pytest.raises(session.CredentialProblem, match="neither a role ARN nor a role name"):
        session.open_session(Target("dev", "not a role!"))
