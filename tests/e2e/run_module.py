"""Runs one test module as `python3 -m unittest -v MODULE` does, and exits with SKIPPED when
every test in it was skipped, so that ctest counts the run as not run rather than passed."""
import sys
import unittest

SKIPPED = 77


def main():
    program = unittest.main(module=None, argv=["unittest", "-v"] + sys.argv[1:], exit=False)
    result = program.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun > 0 and len(result.skipped) == result.testsRun:
        sys.exit(SKIPPED)
    sys.exit(0)


if __name__ == "__main__":
    main()
