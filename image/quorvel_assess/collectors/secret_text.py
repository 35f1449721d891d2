"""Telling whether account text holds a credential: an environment
variable's name and value, a repository URL. The collectors that read such
text keep only the verdict and a name, never the credential itself: the
inventory is readable by every reader of the database.

The rules are deliberately narrow: a name that says "secret" with a literal
beside it, an AWS access key id, a URL that carries a password or a token.
A name that only points at a secret kept elsewhere (an ARN, a parameter
name) is no secret.
"""

import re
from urllib.parse import parse_qsl, urlsplit, urlunsplit

# An AWS access key id: long-term (AKIA) or temporary (ASIA), 16 more
# upper-case letters and digits.
ACCESS_KEY_ID = re.compile(r"(?<![A-Z0-9])(?:AKIA|ASIA)[A-Z0-9]{16}(?![A-Z0-9])")
# A URL that carries a password: scheme://user:password@host.
URL_WITH_PASSWORD = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*://[^/\s:@]+:[^/\s@]+@")
# Variable names that say the value is a secret.
SECRET_NAME = re.compile(r"SECRET|PASSWORD|PASSWD|PASSPHRASE|TOKEN|API_?KEY|PRIVATE_?KEY|ACCESS_?KEY|CREDENTIAL",
                         re.IGNORECASE)
# ...unless the name says the value only points at the secret or describes it.
REFERENCE_NAME = re.compile(r"(?:_|\b)(?:ARN|NAME|ID|PARAM|PARAMETER|PATH|URL|URI|ENDPOINT|FILE|HEADER|TTL|"
                            r"EXPIRY|EXPIRATION|LENGTH|TYPE|REGION|VERSION|STAGE)$", re.IGNORECASE)
# Values that are a reference to a secret kept elsewhere, or plainly no secret.
REFERENCE_VALUE = re.compile(r"^(?:arn:aws[a-z-]*:|\{\{resolve:|/|ssm:|secretsmanager:|\$\{)", re.IGNORECASE)
PLAIN_VALUE = re.compile(r"^(?:[0-9]+|true|false|yes|no|none|null|enabled|disabled)?$", re.IGNORECASE)
# The names under which the AWS SDKs and CLI take long-term credentials:
# whatever their value, such a variable in plain text hands out a key.
AWS_CREDENTIAL_NAMES = {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN"}


def secret_suspicion(name: str, value) -> str:
    """Why the variable looks like a hard-coded secret, or "" when it does not."""
    value = "" if value is None else str(value).strip()
    if ACCESS_KEY_ID.search(value):
        return "holds an AWS access key id"
    if URL_WITH_PASSWORD.match(value):
        return "holds a URL with a password in it"
    if name.upper() in AWS_CREDENTIAL_NAMES and value and not REFERENCE_VALUE.match(value):
        return "is an AWS credential variable with a literal value"
    if SECRET_NAME.search(name) and not REFERENCE_NAME.search(name) \
            and not REFERENCE_VALUE.match(value) and not PLAIN_VALUE.match(value):
        return "is named like a secret and holds a literal value, not a reference to Secrets Manager or Parameter Store"
    return ""


# Personal access tokens of the source hosts, which git accepts as the user
# name of an https URL: GitHub's (classic and fine-grained), GitLab's,
# Bitbucket's app passwords.
TOKEN_PREFIX = re.compile(r"^(?:gh[pousr]_|github_pat_|glpat-|ATBB|ATCTT)")
# A long run of token characters is a token, not a person's user name.
LONG_TOKEN = re.compile(r"^[A-Za-z0-9_\-]{32,}$")
# Query parameters that hand a token to the host.
TOKEN_PARAMETERS = re.compile(r"(?i)^(?:access_token|private_token|token|password|passwd|pwd|secret|key|api_key)$")


def url_credentials(url) -> str:
    """Why a repository URL carries a credential ("" when it does not)."""
    if not url:
        return ""
    try:
        parts = urlsplit(str(url).strip())
    except ValueError:
        return ""
    userinfo, at, _ = parts.netloc.rpartition("@")
    if at:
        user, colon, password = userinfo.partition(":")
        if colon and password:
            return "holds a user name and password (or token)"
        if TOKEN_PREFIX.match(user) or LONG_TOKEN.match(user):
            return "holds an access token as its user name"
    if any(TOKEN_PARAMETERS.match(name) and value for name, value in parse_qsl(parts.query, keep_blank_values=True)):
        return "holds a token in its query"
    return ""


def without_credentials(url):
    """The URL with its user information and query left out: what may be
    stored and shown."""
    if not url:
        return url
    try:
        parts = urlsplit(str(url).strip())
    except ValueError:
        return None
    if not parts.scheme or not parts.netloc:
        return str(url) if not url_credentials(url) else None
    host = parts.netloc.rpartition("@")[2]
    return urlunsplit((parts.scheme, host, parts.path, "", ""))
