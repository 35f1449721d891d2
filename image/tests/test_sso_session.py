"""SSO sign-in with the user's ~/.aws mounted read-only: the engine's
private copy of the token cache, botocore's own token provider refreshing
a token into that copy (never into the mount), and the advice for a token
that can no longer be refreshed."""

import hashlib
import json
import stat
import subprocess
import sys
import threading
from datetime import datetime, timedelta, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import botocore.credentials
import botocore.tokens
import pytest

from quorvel_assess import paths, session
from quorvel_assess.session import Target

ACCOUNT = "111122223333"
SESSION_NAME = "corp"
# botocore names a session's token file by the SHA-1 of the session's name.
TOKEN_FILE = hashlib.sha1(SESSION_NAME.encode()).hexdigest() + ".json"


def moment(minutes: float) -> str:
    return (datetime.now(timezone.utc) + timedelta(minutes=minutes)).strftime("%Y-%m-%dT%H:%M:%SZ")


def token(expires_in_minutes: float, access="cached-access-token", refresh="the-refresh-token") -> dict:
    document = {"startUrl": "https://corp.example/start", "region": "eu-west-1", "accessToken": access,
                "expiresAt": moment(expires_in_minutes), "clientId": "client-1", "clientSecret": "client-secret",
                "registrationExpiresAt": moment(60 * 24 * 30)}
    if refresh:
        document["refreshToken"] = refresh
    return document


# --- the private copy ------------------------------------------------------------------------------

@pytest.fixture
def caches(tmp_path):
    """The mounted cache (source) and the engine's copy (target), both empty."""
    source = tmp_path / "mount" / "sso" / "cache"
    source.mkdir(parents=True)
    return source, tmp_path / "root" / ".aws" / "sso" / "cache"


def write(directory, name, document):
    (directory / name).write_text(json.dumps(document))


def test_the_copy_is_root_s_alone_and_follows_the_users_cache(caches):
    source, target = caches
    write(source, "a.json", token(30, access="a"))
    write(source, "b.json", token(30, access="b"))
    (source / "notes.txt").write_text("not a token")
    session.private_sso_cache(source, target)
    assert sorted(p.name for p in target.iterdir()) == ["a.json", "b.json"]
    for directory in (target, target.parent, target.parent.parent):
        assert stat.S_IMODE(directory.stat().st_mode) == 0o700, directory
    assert stat.S_IMODE((target / "a.json").stat().st_mode) == 0o600
    # A logout at the host (its file gone) ends the copy's token too.
    (source / "b.json").unlink()
    session.private_sso_cache(source, target)
    assert sorted(p.name for p in target.iterdir()) == ["a.json"]


@pytest.mark.parametrize("ours, theirs, kept", [
    pytest.param(token(50, access="refreshed-here"), token(10, access="older-at-host"), "refreshed-here",
                 id="a-token-refreshed-here-outlives-the-hosts"),
    pytest.param(token(10, access="older-here"), token(480, access="new-login-at-host"), "new-login-at-host",
                 id="a-new-login-at-the-host-replaces-the-copy"),
    pytest.param({"accessToken": "unreadable-here"}, token(10, access="at-host"), "at-host",
                 id="a-copy-without-an-expiry-is-replaced"),
])
def test_the_later_token_wins(caches, ours, theirs, kept):
    source, target = caches
    target.mkdir(parents=True)
    write(target, TOKEN_FILE, ours)
    write(source, TOKEN_FILE, theirs)
    session.private_sso_cache(source, target)
    assert json.loads((target / TOKEN_FILE).read_text())["accessToken"] == kept


def test_the_copy_is_where_botocore_looks_for_tokens():
    # In a fresh interpreter: the test session's fixtures move paths.
    shown = subprocess.run(
        [sys.executable, "-c", "import botocore.credentials as c, botocore.tokens as t\n"
         "from quorvel_assess import paths\n"
         "print(paths.SSO_CACHE_DIR, t.SSOTokenProvider._SSO_TOKEN_CACHE_DIR, c.SSOProvider._SSO_TOKEN_CACHE_DIR)"],
        capture_output=True, text=True, check=True).stdout.split()
    assert len(set(shown)) == 1 and shown[0].endswith("/.aws/sso/cache"), shown


# --- signing in through botocore's SSO providers ------------------------------------------------

class SsoDouble(BaseHTTPRequestHandler):
    """IAM Identity Center's token endpoint (CreateToken), the portal's
    GetRoleCredentials and STS's GetCallerIdentity, enough for botocore."""

    seen = []  # (operation, detail)
    refresh_works = True

    def log_message(self, *_):
        pass

    def _reply(self, status, body, kind="application/json"):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
        if self.path.startswith("/token"):
            self.seen.append(("CreateToken", json.loads(body).get("refreshToken")))
            if not self.refresh_works:
                return self._reply(400, json.dumps({"error": "invalid_grant",
                                                    "error_description": "the refresh token has expired"}))
            return self._reply(200, json.dumps({"accessToken": "refreshed-access-token", "tokenType": "Bearer",
                                                "expiresIn": 3600, "refreshToken": "the-next-refresh-token"}))
        self.seen.append(("GetCallerIdentity", self.headers.get("Authorization", "")[:20]))
        return self._reply(200, f"""<GetCallerIdentityResponse xmlns="https://sts.amazonaws.com/doc/2011-06-15/">
<GetCallerIdentityResult><Arn>arn:aws:sts::{ACCOUNT}:assumed-role/Auditor/alice</Arn><UserId>AROA1:alice</UserId>
<Account>{ACCOUNT}</Account></GetCallerIdentityResult><ResponseMetadata><RequestId>1</RequestId></ResponseMetadata>
</GetCallerIdentityResponse>""", "text/xml")

    def do_GET(self):
        bearer = self.headers.get("x-amz-sso_bearer_token", "")
        self.seen.append(("GetRoleCredentials", bearer))
        if bearer != "refreshed-access-token" and bearer != "cached-access-token":
            return self._reply(401, json.dumps({"message": "Session token not found or invalid"}))
        expiration = int((datetime.now(timezone.utc) + timedelta(hours=1)).timestamp() * 1000)
        return self._reply(200, json.dumps({"roleCredentials": {
            "accessKeyId": "ASIAEXAMPLE", "secretAccessKey": "secret", "sessionToken": "session",
            "expiration": expiration}}))


@pytest.fixture
def sso_profile(tmp_path, monkeypatch):
    """A profile signed in through an SSO session, its token in a mounted
    cache, and the double as every endpoint; the engine's copy is where
    botocore looks (as root's ~/.aws/sso/cache is in the container)."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), SsoDouble)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    SsoDouble.seen, SsoDouble.refresh_works = [], True
    endpoint = f"http://127.0.0.1:{server.server_address[1]}"
    for name in ("AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_PROFILE"):
        monkeypatch.delenv(name, raising=False)
    for service in ("SSO_OIDC", "SSO", "STS"):
        monkeypatch.setenv(f"AWS_ENDPOINT_URL_{service}", endpoint)
    monkeypatch.setenv("AWS_EC2_METADATA_DISABLED", "true")
    mount = tmp_path / "mount"
    (mount / "sso" / "cache").mkdir(parents=True)
    (mount / "config").write_text(f"""[profile sso-dev]
sso_session = {SESSION_NAME}
sso_account_id = {ACCOUNT}
sso_role_name = Auditor
region = eu-west-1

[sso-session {SESSION_NAME}]
sso_start_url = https://corp.example/start
sso_region = eu-west-1
""")
    monkeypatch.setenv("AWS_CONFIG_FILE", str(mount / "config"))
    monkeypatch.setenv("AWS_SHARED_CREDENTIALS_FILE", str(mount / "credentials"))
    copy = tmp_path / "root" / ".aws" / "sso" / "cache"
    monkeypatch.setattr(paths, "SSO_CACHE_SOURCE", mount / "sso" / "cache")
    monkeypatch.setattr(paths, "SSO_CACHE_DIR", copy)
    monkeypatch.setattr(botocore.tokens.SSOTokenProvider, "_SSO_TOKEN_CACHE_DIR", str(copy))
    monkeypatch.setattr(botocore.credentials.SSOProvider, "_SSO_TOKEN_CACHE_DIR", str(copy))
    yield mount / "sso" / "cache" / TOKEN_FILE, copy / TOKEN_FILE
    server.shutdown()
    server.server_close()


def test_a_token_in_its_refresh_window_is_refreshed_into_the_copy_not_the_mount(sso_profile):
    mounted, copied = sso_profile
    mounted.write_text(json.dumps(token(5)))  # inside botocore's 15-minute refresh window
    before = mounted.read_bytes()
    session.private_sso_cache()
    identity = session.open_session(Target("sso-dev"))
    assert identity.account_id == ACCOUNT, SsoDouble.seen
    assert ("CreateToken", "the-refresh-token") in SsoDouble.seen, SsoDouble.seen
    assert ("GetRoleCredentials", "refreshed-access-token") in SsoDouble.seen, SsoDouble.seen
    assert mounted.read_bytes() == before
    refreshed = json.loads(copied.read_text())
    assert refreshed["accessToken"] == "refreshed-access-token", refreshed
    assert refreshed["refreshToken"] == "the-next-refresh-token", refreshed
    # The next check keeps the refreshed token rather than the host's older one.
    session.private_sso_cache()
    assert json.loads(copied.read_text())["accessToken"] == "refreshed-access-token"


@pytest.mark.parametrize("document, refresh_works", [
    pytest.param(token(-10, refresh=None), True, id="expired-and-no-refresh-token"),
    pytest.param(token(-10), False, id="expired-and-the-refresh-refused"),
])
def test_an_expired_token_says_to_log_in_again(sso_profile, document, refresh_works):
    mounted, _ = sso_profile
    mounted.write_text(json.dumps(document))
    SsoDouble.refresh_works = refresh_works
    session.private_sso_cache()
    with pytest.raises(session.CredentialProblem) as problem:
        session.open_session(Target("sso-dev"))
    assert "aws sso login --profile sso-dev" in problem.value.reason(), (problem.value.reason(), SsoDouble.seen)
    assert json.loads(mounted.read_text()) == document
