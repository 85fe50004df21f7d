#!/usr/bin/env python3
"""Checks JSON documents against one of the shipped JSON Schemas (draft 2020-12).

Usage: validate_json.py SCHEMA FILE...
Prints each problem as "FILE: PATH: MESSAGE" and exits 1 when there is any;
exits 2 when a file is not JSON at all.
"""
import json
import sys

import jsonschema


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft202012Validator(
        schema, format_checker=jsonschema.Draft202012Validator.FORMAT_CHECKER)
    problems = 0
    for name in argv[2:]:
        try:
            with open(name, encoding="utf-8") as f:
                document = json.load(f)
        except ValueError as e:
            print(f"{name}: not JSON: {e}")
            return 2
        for error in sorted(validator.iter_errors(document), key=lambda e: list(e.path)):
            where = "/".join(str(p) for p in error.absolute_path) or "(top)"
            print(f"{name}: {where}: {error.message}")
            problems += 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
