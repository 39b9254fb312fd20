#!/usr/bin/python3
"""Validates JSON documents against the schema files of docs/schemas with python3-jsonschema.

    validate_json.py SCHEMA_DIR LIST

LIST has one "SCHEMA INSTANCE" pair a line: a schema file name in SCHEMA_DIR, a JSON file. Every
schema is first checked against its meta-schema. A failure is printed as the schema, the
instance's file, the path in the instance and the keyword that failed; never the value, since
the documents are request bodies and answers that hold tokens and keys. Exit code 0 when every
document is valid, 1 when one is not, 2 on bad usage.
"""
import json
import pathlib
import sys

import jsonschema


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    schemas = pathlib.Path(sys.argv[1]).resolve()
    failures = 0
    pairs = [line.split(" ", 1) for line in pathlib.Path(sys.argv[2]).read_text().splitlines() if line]
    for schema_name, instance_file in pairs:
        schema_path = schemas / schema_name
        schema = json.loads(schema_path.read_text())
        validator_class = jsonschema.validators.validator_for(schema)
        validator_class.check_schema(schema)
        resolver = jsonschema.RefResolver(base_uri=schema_path.as_uri(), referrer=schema)
        validator = validator_class(schema, resolver=resolver)
        instance = json.loads(pathlib.Path(instance_file).read_text())
        for error in validator.iter_errors(instance):
            failures += 1
            where = "/".join(str(p) for p in error.absolute_path) or "(the document)"
            print(f"{schema_name}: {pathlib.Path(instance_file).name}: {where}: fails \"{error.validator}\"")
    print(f"{len(pairs)} documents checked, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
