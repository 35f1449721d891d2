"""Reading CloudWatch Logs filter patterns: the text a metric filter matches
log events with, turned into one normal form, so that two patterns can be
compared whatever their spacing, quoting, grouping or order.

Not a collector (it declares no tables); the logs collector stores the
normal form of every metric filter's pattern beside its text, and the
reference patterns of the benchmarks are read the same way.

The normal form is a disjunction of conjunctions: a list of alternatives,
each a sorted list of tests {"path", "op", "value"} that must all hold. An
event matches the pattern when it passes every test of some alternative.
[[]] (one alternative with no test) matches every event, as an empty
pattern does. The tests:
- JSON patterns ({ $.eventName = ConsoleLogin && ... }): "path" is the
  selector ($.eventName), "op" one of = != < <= > >= (values as written,
  quotes removed; * is a wildcard in = and !=), "=~" for a %regular
  expression%, or "not exists", "exists", "is null", "is true", "is false"
  (no value). && binds before ||, as AWS documents; IN and NOT IN lists
  become their alternatives and tests.
- Text patterns (ConsoleLogin "Failed authentication"): "op" is "term"
  (the event's text holds the term) or "not term"; ?-prefixed terms are
  alternatives.
Patterns this reader does not know (space-delimited [ ... ] patterns,
terms mixed with ?-terms) and patterns whose normal form would exceed
MAX_ALTERNATIVES (nested alternatives multiply) give None: no judgement
can rest on them.
"""

import re

MAX_ALTERNATIVES = 256


class _Unreadable(Exception):
    pass


_TOKEN = re.compile(r"""\s*(?:
    (?P<punct>&&|\|\||!=|<=|>=|[{}()=<>\[\],])
  | (?P<quoted>"(?:[^"\\]|\\.)*")
  | (?P<regex>%(?:[^%\\]|\\.)*%)
  | (?P<selector>\$[^\s(){}=!<>&|,]*)
  | (?P<word>[^\s(){}=!<>&|",\[\]]+)
)""", re.VERBOSE)


def _tokens(text: str) -> list:
    tokens, position = [], 0
    text = text.rstrip()
    while position < len(text):
        match = _TOKEN.match(text, position)
        if not match or match.end() == position:
            raise _Unreadable(f"unexpected text at {position}")
        kind = match.lastgroup
        tokens.append((kind, match.group(kind)))
        position = match.end()
    return tokens


def _unquote(text: str) -> str:
    return re.sub(r"\\(.)", r"\1", text[1:-1])


def _atom(path: str, op: str, value=None) -> tuple:
    return (path, op, value)


def _or(*alternatives) -> list:
    found = []
    for alternative in (a for group in alternatives for a in group):
        if alternative not in found:
            found.append(alternative)
    if len(found) > MAX_ALTERNATIVES:
        raise _Unreadable("too many alternatives")
    return found


def _and(left: list, right: list) -> list:
    if len(left) * len(right) > MAX_ALTERNATIVES:
        raise _Unreadable("too many alternatives")
    return _or([tuple(sorted(set(a) | set(b), key=_sort_key)) for a in left for b in right])


class _JsonPattern:
    """A recursive-descent reader of the JSON pattern's expression."""

    OPERATORS = {"=", "!=", "<", "<=", ">", ">="}

    def __init__(self, tokens: list):
        self.tokens, self.position = tokens, 0

    def peek(self, offset=0):
        index = self.position + offset
        return self.tokens[index] if index < len(self.tokens) else (None, None)

    def take(self):
        token = self.peek()
        if token[0] is None:
            raise _Unreadable("the pattern ends too early")
        self.position += 1
        return token

    def expect(self, text: str):
        kind, value = self.take()
        if value != text:
            raise _Unreadable(f"expected {text}, found {value}")

    def keyword(self, *words) -> bool:
        """Takes the next tokens when they are these words, in any case."""
        for offset, word in enumerate(words):
            kind, value = self.peek(offset)
            if kind != "word" or value.upper() != word:
                return False
        self.position += len(words)
        return True

    def whole(self) -> list:
        self.expect("{")
        result = self.expression()
        self.expect("}")
        if self.peek()[0] is not None:
            raise _Unreadable("text after the closing brace")
        return result

    def expression(self) -> list:
        result = self.conjunction()
        while self.peek()[1] == "||":
            self.take()
            result = _or(result, self.conjunction())
        return result

    def conjunction(self) -> list:
        result = self.primary()
        while self.peek()[1] == "&&":
            self.take()
            result = _and(result, self.primary())
        return result

    def primary(self) -> list:
        if self.peek()[1] == "(":
            self.take()
            result = self.expression()
            self.expect(")")
            return result
        kind, path = self.take()
        if kind != "selector":
            raise _Unreadable(f"expected a selector, found {path}")
        return self.test(path)

    def value(self) -> tuple:
        kind, text = self.take()
        if kind == "quoted":
            return "string", _unquote(text)
        if kind == "regex":
            return "regex", text[1:-1]
        if kind == "word":
            return "string", text
        raise _Unreadable(f"expected a value, found {text}")

    def values(self) -> list:
        self.expect("[")
        found = [self.value()[1]]
        while self.peek()[1] == ",":
            self.take()
            found.append(self.value()[1])
        self.expect("]")
        return found

    def test(self, path: str) -> list:
        if self.keyword("IS", "NULL"):
            return [(_atom(path, "is null"),)]
        if self.keyword("IS", "TRUE"):
            return [(_atom(path, "is true"),)]
        if self.keyword("IS", "FALSE"):
            return [(_atom(path, "is false"),)]
        if self.keyword("NOT", "EXISTS"):
            return [(_atom(path, "not exists"),)]
        if self.keyword("EXISTS"):
            return [(_atom(path, "exists"),)]
        if self.keyword("NOT", "IN"):
            return [tuple(sorted({_atom(path, "!=", v) for v in self.values()}, key=_sort_key))]
        if self.keyword("IN"):
            return _or([(_atom(path, "=", v),) for v in self.values()])
        kind, operator = self.take()
        if operator not in self.OPERATORS:
            raise _Unreadable(f"expected a comparison after {path}, found {operator}")
        value_kind, value = self.value()
        if value_kind == "regex":
            if operator not in ("=", "!="):
                raise _Unreadable("a regular expression compares only with = or !=")
            operator = "=~" if operator == "=" else "!~"
        return [(_atom(path, operator, value),)]


def _text_pattern(tokens: list) -> list:
    terms = []
    for kind, text in tokens:
        if kind == "quoted":
            terms.append(("", _unquote(text)))
        elif kind == "word":
            sign = text[0] if text[0] in "?-" else ""
            word = text[len(sign):]
            if word.startswith('"') or not word:
                raise _Unreadable("a sign before a quoted term")
            terms.append((sign, word))
        else:
            raise _Unreadable(f"{text} in a text pattern")
    signs = {sign for sign, _ in terms}
    if "?" in signs:
        if signs != {"?"}:
            raise _Unreadable("?-terms mixed with other terms")
        return _or([(_atom("", "term", word),) for _, word in terms])
    return [tuple(sorted({_atom("", "not term" if sign == "-" else "term", word) for sign, word in terms},
                         key=_sort_key))]


def normal_form(pattern):
    """The pattern's alternatives as lists of {"path", "op", "value"}, or
    None when it cannot be read (see the module's description)."""
    if pattern is None:
        return None
    text = str(pattern).strip()
    try:
        if not text:
            alternatives = [()]
        elif text.startswith("{"):
            alternatives = _JsonPattern(_tokens(text)).whole()
        elif text.startswith("["):
            return None
        else:
            alternatives = _text_pattern(_tokens(text))
    except (_Unreadable, RecursionError):  # parentheses nested deeper than Python's stack
        return None
    return [[{"path": p, "op": o, "value": v} for p, o, v in sorted(alternative, key=_sort_key)]
            for alternative in alternatives]


def _sort_key(atom: tuple) -> tuple:
    return tuple("" if part is None else part for part in atom)
