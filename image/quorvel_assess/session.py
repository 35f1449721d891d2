"""Signing in to AWS as the user asked: a named profile of the mounted
~/.aws (or the default chain when the profile is empty), and optionally an
IAM role assumed through STS on top of it.

boto3 reads the files and resolves every kind of credential they can hold
(keys, SSO, credential_process, source profiles, endpoint_url); this module
only chooses the profile, adds the role and turns every way of failing into
a CredentialProblem that says what is wrong and how to fix it.
"""

import functools
import json
import os
import re
from dataclasses import dataclass
from datetime import datetime, timezone
from pathlib import Path
from typing import Optional

import boto3
import botocore.exceptions
from botocore.credentials import AssumeRoleCredentialFetcher, CredentialProvider, DeferredRefreshableCredentials

from . import paths
from .aws import client_config

ROLE_ARN = re.compile(r"^arn:aws[a-z-]*:iam::\d{12}:role/[\w+=,.@/-]+$")
ROLE_NAME = re.compile(r"^[\w+=,.@/-]{1,512}$")
DEFAULT_REGION = "us-east-1"
SESSION_NAME = "quorvel-assess"


@dataclass(frozen=True)
class Target:
    """What the entrypoint was started with."""

    profile: str = ""
    role: str = ""

    def describe(self) -> str:
        who = f"profile {self.profile}" if self.profile else "the default credentials"
        return f"{who} with role {self.role}" if self.role else who


def target_from_arguments(arguments: list) -> Target:
    """PROFILE [ROLE]. The command-line tool leaves out an empty profile, so
    a single argument shaped like a role ARN is the role, with the default
    credentials."""
    if len(arguments) == 1 and ROLE_ARN.match(arguments[0]):
        return Target(profile="", role=arguments[0])
    profile = arguments[0] if arguments else ""
    role = arguments[1] if len(arguments) > 1 else ""
    return Target(profile=profile, role=role)


def save_target(target: Target) -> None:
    paths.SESSION_FILE.parent.mkdir(parents=True, exist_ok=True)
    paths.SESSION_FILE.write_text(json.dumps({"profile": target.profile, "role": target.role}))


def load_target() -> Target:
    try:
        data = json.loads(paths.SESSION_FILE.read_text())
        return Target(profile=str(data.get("profile", "")), role=str(data.get("role", "")))
    except (OSError, ValueError):
        return Target()


@dataclass(frozen=True)
class Identity:
    session: object  # boto3.Session
    account_id: str
    partition: str
    caller_arn: str
    home_region: str
    # The profile's quorvel_regions setting: the regions to assess, if not all.
    regions_setting: str = ""
    # The profile's quorvel_deadline_minutes setting.
    deadline_setting: str = ""


class CredentialProblem(Exception):
    def __init__(self, what: str, fix: str):
        super().__init__(what)
        self.what, self.fix = what, fix

    def reason(self) -> str:
        return f"{self.what} Fix: {self.fix}"


class _AssumedRole(CredentialProvider):
    """Puts the role's temporary credentials at the head of boto3's chain;
    botocore refreshes them before they expire."""

    METHOD = "assume-role"
    CANONICAL_NAME = "quorvel-assumed-role"

    def __init__(self, fetcher):
        super().__init__()
        self._fetcher = fetcher

    def load(self):
        return DeferredRefreshableCredentials(method=self.METHOD, refresh_using=self._fetcher.fetch_credentials)


def _partition(arn: str) -> str:
    parts = arn.split(":")
    return parts[1] if len(parts) > 1 and parts[1] else "aws"


def _who(target: Target) -> str:
    return f'profile "{target.profile}"' if target.profile else "the default credentials"


def _explain(error, target: Target, step: str) -> CredentialProblem:
    """A CredentialProblem for every way boto3 can fail to sign in."""
    who = _who(target)
    profile_flag = f" --profile {target.profile}" if target.profile else ""
    if isinstance(error, botocore.exceptions.ProfileNotFound):
        return CredentialProblem(
            f'The profile "{target.profile}" is not in ~/.aws/config or ~/.aws/credentials.',
            "check the name (aws configure list-profiles) and run again with --profile set to one of them.")
    if isinstance(error, (botocore.exceptions.SSOTokenLoadError, botocore.exceptions.UnauthorizedSSOTokenError,
                          botocore.exceptions.TokenRetrievalError)):
        return CredentialProblem(
            f"The SSO session of {who} has expired or was never started ({type(error).__name__}).",
            f"run aws sso login{profile_flag} on this machine, then run the assessment again.")
    if isinstance(error, botocore.exceptions.NoCredentialsError):
        return CredentialProblem(
            f"No AWS credentials were found for {who}.",
            "give the profile an access key, an SSO configuration or a source profile in ~/.aws, "
            "or name another profile with --profile.")
    if isinstance(error, botocore.exceptions.PartialCredentialsError):
        return CredentialProblem(f"The credentials of {who} are incomplete: {error}.",
                                 "complete them in ~/.aws/credentials (both the access key id and its secret).")
    if isinstance(error, (botocore.exceptions.InvalidConfigError, botocore.exceptions.ConfigParseError,
                          botocore.exceptions.CredentialRetrievalError, botocore.exceptions.InvalidRegionError)):
        return CredentialProblem(f"The AWS configuration of {who} cannot be used: {error}.",
                                 "correct ~/.aws/config (aws configure list" + profile_flag + " shows what is read).")
    if isinstance(error, (botocore.exceptions.EndpointConnectionError, botocore.exceptions.ConnectTimeoutError,
                          botocore.exceptions.ReadTimeoutError)):
        return CredentialProblem(f"AWS could not be reached to {step}: {error}.",
                                 "check this machine's network access to AWS (and any endpoint_url in the profile).")
    if isinstance(error, botocore.exceptions.ClientError):
        code = error.response.get("Error", {}).get("Code", "")
        message = error.response.get("Error", {}).get("Message", "")
        if code in ("ExpiredToken", "ExpiredTokenException", "RequestExpired"):
            return CredentialProblem(f"The session token of {who} has expired ({code}).",
                                     "get fresh temporary credentials for the profile, then run again.")
        if code in ("InvalidClientTokenId", "SignatureDoesNotMatch", "UnrecognizedClientException",
                    "AuthFailure", "IncompleteSignature"):
            return CredentialProblem(f"AWS rejected the access key of {who} ({code}: {message}).",
                                     "check the key in ~/.aws/credentials; it may be deleted, inactive or mistyped.")
        if step.startswith("assume") and code in ("AccessDenied", "AccessDeniedException"):
            return CredentialProblem(
                f"Assuming the role was denied ({code}: {message}).",
                f"the role's trust policy must allow the identity of {who} to call sts:AssumeRole, "
                "and that identity needs sts:AssumeRole on the role.")
        return CredentialProblem(f"AWS refused to {step} for {who} ({code}: {message}).",
                                 "check the profile's permissions for sts:GetCallerIdentity and sts:AssumeRole.")
    return CredentialProblem(f"Signing in with {who} failed: {type(error).__name__}: {error}.",
                             "check the profile in ~/.aws.")


def _caller(session, region: str):
    # The same time limits and retries as every call of the collection.
    sts = session.client("sts", region_name=region, config=client_config(workers=1))
    return sts.get_caller_identity()


def open_session(target: Target) -> Identity:
    """Signs in; raises CredentialProblem with what is wrong and the fix."""
    step = "confirm the identity"
    try:
        session = boto3.Session(profile_name=target.profile or None)
        region = session.region_name or DEFAULT_REGION
        caller = _caller(session, region)
        if target.role:
            step = "assume the role"
            role_arn = target.role
            if not ROLE_ARN.match(role_arn):
                if not ROLE_NAME.match(role_arn):
                    raise CredentialProblem(f'"{target.role}" is neither a role ARN nor a role name.',
                                            "pass --role arn:aws:iam::ACCOUNT:role/NAME, or the role's name.")
                role_arn = f"arn:{_partition(caller['Arn'])}:iam::{caller['Account']}:role/{role_arn.strip('/')}"
            session = _assume(session, role_arn, region)
            caller = _caller(session, region)
    except CredentialProblem:
        raise
    except Exception as error:  # noqa: BLE001 - every failure is explained to the user
        raise _explain(error, target, step) from error
    return Identity(session=session, account_id=caller["Account"], partition=_partition(caller["Arn"]),
                    caller_arn=caller["Arn"], home_region=region,
                    regions_setting=_profile_setting(session, "quorvel_regions"),
                    deadline_setting=_profile_setting(session, "quorvel_deadline_minutes"))


def _profile_setting(session, key: str) -> str:
    """boto3 keeps settings it does not know in the profile's scoped config."""
    try:
        value = session._session.get_scoped_config().get(key, "")
    except botocore.exceptions.BotoCoreError:
        return ""
    return value if isinstance(value, str) else ""


# --- the SSO token cache ------------------------------------------------------

def _expires_at(path: Path) -> Optional[datetime]:
    try:
        text = json.loads(path.read_text(encoding="utf-8"))["expiresAt"]
        moment = datetime.fromisoformat(text.replace("Z", "+00:00"))
    except (OSError, ValueError, KeyError, TypeError, AttributeError):
        return None
    return moment if moment.tzinfo else moment.replace(tzinfo=timezone.utc)


def _private_dir(directory: Path) -> None:
    directory.mkdir(mode=0o700, parents=True, exist_ok=True)
    directory.chmod(0o700)


def private_sso_cache(source: Path = None, target: Path = None) -> Path:
    """Makes the engine's own copy of the user's SSO token cache where
    botocore looks for it (root's ~/.aws/sso/cache, a directory only root
    can enter), so that a token in its refresh window is refreshed into the
    copy instead of the read-only mount. A file the engine refreshed earlier
    stays while it expires later than the user's; a file the user removed
    (aws sso logout) goes. Returns the copy's directory."""
    source = source or paths.SSO_CACHE_SOURCE
    target = target or paths.SSO_CACHE_DIR
    for directory in (target.parent.parent, target.parent, target):
        _private_dir(directory)
    wanted = set()
    if source.is_dir():
        for entry in sorted(source.iterdir()):
            if entry.suffix != ".json" or not entry.is_file():
                continue
            wanted.add(entry.name)
            copy = target / entry.name
            ours, theirs = _expires_at(copy), _expires_at(entry)
            if ours is not None and theirs is not None and ours > theirs:
                continue
            temporary = target / f".{entry.name}.new"
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            with os.fdopen(fd, "wb") as out:
                out.write(entry.read_bytes())
            os.replace(temporary, copy)
    for stale in target.iterdir():
        if stale.name not in wanted and not stale.is_dir():
            stale.unlink()
    return target


def _assume(base, role_arn: str, region: str):
    botocore_session = base._session  # the documented way to reach the credential chain
    fetcher = AssumeRoleCredentialFetcher(
        client_creator=functools.partial(botocore_session.create_client, region_name=region,
                                         config=client_config(workers=1)),
        source_credentials=base.get_credentials(),
        role_arn=role_arn,
        extra_args={"RoleSessionName": SESSION_NAME},
    )
    assumed = boto3.Session(profile_name=base.profile_name if base.profile_name != "default" else None,
                            region_name=region)
    # First in the chain: a session with a named profile has no "env" provider to go before.
    assumed._session.get_component("credential_provider").providers.insert(0, _AssumedRole(fetcher))
    # Fails here, with the STS error, when the role cannot be assumed.
    fetcher.fetch_credentials()
    return assumed
