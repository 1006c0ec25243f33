"""Lists the test cases of e2e test files for CMake, one per line:
    <unittest id> <tab> <sandbox options> <tab> <needs the program: 1 or 0>
A test class says what sandbox it needs with SANDBOX (default: everything) and whether it
runs the program with needs_program (default: true).
"""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
DEFAULT_SANDBOX = "--service --display --keyring"


def cases(suite):
    for item in suite:
        if isinstance(item, unittest.TestSuite):
            yield from cases(item)
        else:
            yield item


def main():
    loader = unittest.TestLoader()
    for path in sys.argv[1:]:
        module = os.path.splitext(os.path.basename(path))[0]
        suite = loader.loadTestsFromName(module)
        for case in cases(suite):
            if type(case).__name__ == "_FailedTest":
                sys.exit("cannot load %s: %s" % (module, case))
            sandbox = getattr(case, "SANDBOX", DEFAULT_SANDBOX)
            needs = "1" if getattr(case, "needs_program", True) else "0"
            print("%s\t%s\t%s" % (case.id(), sandbox, needs))


if __name__ == "__main__":
    main()
