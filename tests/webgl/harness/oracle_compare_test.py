#!/usr/bin/env python3
"""The comparison itself: what must fail does (a lenient comparator would pass every scene)."""
import os
import sys
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import oracle  # noqa: E402


def checks(*entries):
    return [list(e) for e in entries]


class CompareTest(unittest.TestCase):
    def test_equal_checks_agree_and_any_value_difference_fails(self):
        ours = checks(("e", "error", 0), ("p", "param", {"typed": "Int32Array", "values": [0, 0, 32, 32]}))
        self.assertEqual(oracle.compare("s", ours, ours, browser=False), [])
        theirs = checks(("e", "error", 0), ("p", "param", {"typed": "Int32Array", "values": [0, 0, 32, 31]}))
        self.assertEqual(len(oracle.compare("s", ours, theirs, browser=True)), 1)

    def test_pixels_exact_against_gl_and_within_one_against_the_browser(self):
        ours = checks(("px", "pixels", "10203040"))
        off_by_one = checks(("px", "pixels", "11203140"))
        off_by_two = checks(("px", "pixels", "10203042"))
        self.assertEqual(len(oracle.compare("s", ours, off_by_one, browser=False)), 1)
        self.assertEqual(oracle.compare("s", ours, off_by_one, browser=True), [])
        problems = oracle.compare("s", ours, off_by_two, browser=True)
        self.assertIn("byte 3 (pixel 0, channel 3): 64 against 66", problems[0])

    def test_missing_extra_and_thrown_checks_fail(self):
        ours = checks(("a", "error", 0), ("b", "error", 0))
        self.assertEqual(len(oracle.compare("s", ours, checks(("a", "error", 0)), browser=False)), 1)
        self.assertEqual(len(oracle.compare("s", ours[:1], ours, browser=False)), 1)
        thrown = ours + checks(("exception", "value", "TypeError"))
        self.assertTrue(oracle.compare("s", thrown, thrown, browser=False))

    @mock.patch.dict(oracle.BROWSER_DIFFERENCES, {("s", "d"): {"ours": 1, "browser": 2, "why": "test"}}, clear=True)
    def test_expected_differences_hold_both_sides_exactly(self):
        ours, theirs = checks(("d", "error", 1)), checks(("d", "error", 2))
        self.assertEqual(oracle.compare("s", ours, theirs, browser=True), [])
        # The same answer on both sides is not the listed difference either.
        self.assertEqual(len(oracle.compare("s", ours, ours, browser=True)), 1)
        # Only against the browser: the other oracles compare exactly.
        self.assertEqual(len(oracle.compare("s", ours, theirs, browser=False)), 1)
        # A listed difference the scene no longer records fails too.
        self.assertEqual(len(oracle.compare("s", checks(("e", "error", 0)), checks(("e", "error", 0)), browser=True)), 1)

if __name__ == "__main__":
    unittest.main()
