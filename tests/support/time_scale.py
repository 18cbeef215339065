"""One factor for every bound the tests wait within: LF_TEST_TIME_SCALE (default 1).

A busy machine does the same work more slowly, so `scripts/test` raises the factor when the load
average is above the core count; ctest's own time limits follow the same variable
(tests/time_scale/). Waits still end as soon as their condition holds: a larger factor only
gives a slow machine longer before a wait counts as failed.
"""
import os


def factor(text=None):
    """The factor `text` (else the environment's) names; below 1 counts as 1, bounds never shrink."""
    text = os.environ.get("LF_TEST_TIME_SCALE", "") if text is None else text
    if not text.strip():
        return 1.0
    try:
        value = float(text)
    except ValueError:
        raise ValueError("LF_TEST_TIME_SCALE must be a number, not %r" % text) from None
    if value != value or value == float("inf"):
        raise ValueError("LF_TEST_TIME_SCALE must be a finite number, not %r" % text)
    return max(1.0, value)


SCALE = factor()


def scaled(seconds):
    """`seconds` as a bound on this machine: times LF_TEST_TIME_SCALE."""
    return seconds * SCALE
