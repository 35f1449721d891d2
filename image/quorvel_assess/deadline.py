"""The assessment's deadline: a run that goes on past it stops collecting
and evaluating, and what it did not finish becomes error rows that say so,
so that the report is still whole and comes in bounded time.

The limit, in minutes: QUORVEL_DEADLINE_MINUTES, else the profile's
quorvel_deadline_minutes setting (as quorvel_regions is read), else
DEFAULT_MINUTES.
"""

import math
import os
import time

DEFAULT_MINUTES = 60
ENV_VARIABLE = "QUORVEL_DEADLINE_MINUTES"
PROFILE_KEY = "quorvel_deadline_minutes"
# The collection error code of a unit the deadline cut off.
CODE = "DeadlinePassed"


class DeadlinePassed(Exception):
    """Raised in place of an AWS call made after the deadline."""


def minutes_setting(profile_setting: str = "") -> float:
    """The limit the user chose; DEFAULT_MINUTES for none or nonsense."""
    for text in (os.environ.get(ENV_VARIABLE, ""), profile_setting or ""):
        try:
            value = float(text.strip())
        except ValueError:
            continue
        if value > 0 and math.isfinite(value):
            return value
    return DEFAULT_MINUTES


def _shown(minutes: float) -> str:
    return f"{minutes:g} minute" + ("" if minutes == 1 else "s")


class Deadline:
    def __init__(self, minutes: float, started: float = None, clock=time.monotonic):
        self.minutes = minutes
        self._clock = clock
        self.started = clock() if started is None else started

    def remaining(self) -> float:
        """Seconds left, 0 once it has passed."""
        return max(0.0, self.started + self.minutes * 60 - self._clock())

    def passed(self) -> bool:
        return self.remaining() <= 0

    def reason(self, what: str) -> str:
        """What the deadline left undone, and how to give the run more time."""
        more = max(2 * self.minutes, DEFAULT_MINUTES)
        return (f"{what}: the assessment's deadline of {_shown(self.minutes)} passed first. Fix: give it more "
                f"time with {PROFILE_KEY} = {more:g} in the profile's section of ~/.aws/config, or assess fewer "
                f"regions (quorvel_regions).")

    def check(self) -> None:
        if self.passed():
            raise DeadlinePassed(self.reason("An AWS call was not made"))
