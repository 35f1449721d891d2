"""Reading resource policies (the JSON documents attached to a topic, a
queue, a function, a repository): which statements let anyone act.

Not a collector (it declares no tables); the collectors of services with
resource policies share it, so that "public" means the same for all of them.

A statement opens the resource to anyone when it allows, and its principal
is everyone ("*", {"AWS": "*"}, or a NotPrincipal, which allows everyone but
the principals it names), and no condition narrows who can call. A
condition narrows the callers only when it tests a key that identifies the
caller or its origin (account, organization, source ARN, network) with a
positive operator and a value other than "*": AWS's default topic policy
(anyone, on condition that AWS:SourceOwner is the account) is therefore not
public, while a statement whose only condition is aws:SecureTransport is.
"""

import json

# Condition keys that say who the caller is or where the call comes from
# (AWS global condition keys, and Lambda's token for Alexa event sources).
LIMITING_KEYS = frozenset({
    "aws:sourcearn", "aws:sourceaccount", "aws:sourceowner", "aws:sourceorgid", "aws:sourceorgpaths",
    "aws:principalorgid", "aws:principalorgpaths", "aws:principalaccount", "aws:principalarn",
    "aws:principalservicename", "aws:sourceip", "aws:sourcevpc", "aws:sourcevpce", "aws:userid",
    "aws:username", "lambda:eventsourcetoken",
})


def parse(document):
    """The policy as a dict: from the JSON text an API gives (None when there
    is no policy). Text that is not a JSON object becomes {"Unparsed": text},
    so the inventory still shows it."""
    if document is None or isinstance(document, dict):
        return document
    if not str(document).strip():
        return None
    try:
        parsed = json.loads(document)
    except ValueError:
        return {"Unparsed": str(document)}
    return parsed if isinstance(parsed, dict) else {"Unparsed": str(document)}


def _as_list(value) -> list:
    if value is None:
        return []
    return value if isinstance(value, list) else [value]


def _everyone(principal) -> bool:
    if principal == "*":
        return True
    if isinstance(principal, dict):
        return any(v == "*" for values in principal.values() for v in _as_list(values))
    return False


def _limiting_operator(operator: str) -> bool:
    name = operator.lower()
    # Negated tests (StringNotEquals) let every other caller in; ...IfExists
    # lets in callers whose request lacks the key; Null only tests presence.
    return not ("not" in name or name.endswith("ifexists") or name == "null")


def _limits_callers(condition) -> bool:
    if not isinstance(condition, dict):
        return False
    for operator, tests in condition.items():
        if not isinstance(tests, dict) or not _limiting_operator(str(operator)):
            continue
        for key, values in tests.items():
            if str(key).lower() in LIMITING_KEYS and any(str(v).strip("*") for v in _as_list(values)):
                return True
    return False


def _opens_to_everyone(statement) -> bool:
    if not isinstance(statement, dict) or statement.get("Effect") != "Allow":
        return False
    if "NotPrincipal" in statement:
        anyone = True
    else:
        anyone = _everyone(statement.get("Principal"))
    return anyone and not _limits_callers(statement.get("Condition"))


def public_statements(policy) -> list:
    """The statements of a parsed policy that allow anyone without a
    condition that narrows the callers, as {"sid", "actions"} (the
    statement's number, from 1, stands in for a missing Sid)."""
    if not isinstance(policy, dict):
        return []
    found = []
    for index, statement in enumerate(_as_list(policy.get("Statement"))):
        if _opens_to_everyone(statement):
            actions = _as_list(statement.get("Action")) or [f"all but {a}" for a in _as_list(statement.get("NotAction"))]
            found.append({"sid": str(statement.get("Sid") or index + 1),
                          "actions": [str(a) for a in actions]})
    return found
