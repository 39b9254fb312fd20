#!/usr/bin/env python3
"""Runs every test program of a build whole: all of its tests in one process, in random order.

ctest runs each test in a process of its own, which hides state that one test leaves to the next;
an IDE's test runner, or a developer running a program, runs them whole. This runs each program
the way ctest knows it (its working folder and environment, from `ctest --show-only=json-v1`)
with --gtest_shuffle, several programs at once, each within a time bound, and prints one line
per program. Exit 1 when any fails (its failed tests and the seed are printed to repeat it).

Two kinds of program run differently:
- ONE_TEST_PER_PROCESS: their tests each start a JVM with system properties of their own, and a
  process holds one JVM, which cannot start again; each of their tests runs in its own process.
- SHARDS: programs whose tests spawn whole launcher starts and take minutes run serially; they run
  as that many processes at once, each a random-order part of the tests (GoogleTest sharding).

usage: run-tests-whole.py [BUILD] [--seed N] [--jobs N] [--only NAME,...]
"""

import argparse
import concurrent.futures
import json
import os
import random
import re
import subprocess
import sys
import time

ONE_TEST_PER_PROCESS = {"sdk_jni_tests"}
SHARDS = {"launcher_tests": 4}
BOUND_SECONDS = 600  # per process; a hang fails instead of holding CI


def programs(build):
    """{name: {"path", "cwd", "env", "tests"}} from ctest's view of the build."""
    listing = subprocess.run(["ctest", "--test-dir", build, "-N", "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    found = {}
    for test in json.loads(listing)["tests"]:
        command = test.get("command") or []
        if not command:
            continue
        path = command[0]
        name = os.path.basename(path)
        entry = found.setdefault(name, {"path": path, "cwd": os.path.dirname(path), "env": {}, "tests": []})
        for prop in test.get("properties", []):
            if prop["name"] == "WORKING_DIRECTORY":
                entry["cwd"] = prop["value"]
            elif prop["name"] == "ENVIRONMENT":
                for setting in prop["value"]:
                    key, _, value = setting.partition("=")
                    entry["env"][key] = value
        filters = [arg for arg in command if arg.startswith("--gtest_filter=")]
        if filters:
            entry["tests"].append(filters[0][len("--gtest_filter="):])
    return found


def run(program, arguments, extra_env):
    """(passed, seconds, output) of one process of `program`."""
    env = dict(os.environ)
    env.update(program["env"])
    env.update(extra_env)
    start = time.monotonic()
    try:
        done = subprocess.run([program["path"], *arguments], cwd=program["cwd"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=BOUND_SECONDS)
        output = done.stdout.decode(errors="replace")
        passed = done.returncode == 0
        if not passed:
            output += f"\n(exit code {done.returncode})"
    except subprocess.TimeoutExpired as expired:
        output = (expired.stdout or b"").decode(errors="replace") + f"\n(no end within {BOUND_SECONDS} s)"
        passed = False
    return passed, time.monotonic() - start, output


def jobs_of(name, program, seed):
    """The processes that run `program` whole: (label, arguments, environment) each."""
    shuffled = ["--gtest_shuffle", f"--gtest_random_seed={seed}"]
    if name in ONE_TEST_PER_PROCESS:
        return [(f"{name} {test}", [f"--gtest_filter={test}"], {}) for test in program["tests"]]
    shards = SHARDS.get(name, 1)
    if shards == 1:
        return [(name, shuffled, {})]
    return [(f"{name} part {i + 1}/{shards}", shuffled,
             {"GTEST_TOTAL_SHARDS": str(shards), "GTEST_SHARD_INDEX": str(i)}) for i in range(shards)]


def failed_tests(output):
    return sorted(set(re.findall(r"^\[  FAILED  \] (\S+)", output, re.MULTILINE)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--seed", type=int, default=None, help="the order's seed (default: a fresh one)")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--only", default="", help="program names, comma-separated")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randint(1, 99999)
    found = programs(args.build)
    if args.only:
        found = {name: p for name, p in found.items() if name in args.only.split(",")}
    if not found:
        print(f"whole: no test programs in {args.build}", file=sys.stderr)
        return 1
    work = [(name, job) for name, program in sorted(found.items()) for job in jobs_of(name, program, seed)]
    print(f"whole: {len(found)} programs in {len(work)} processes, seed {seed}", flush=True)
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        running = {pool.submit(run, found[name], arguments, env): label for name, (label, arguments, env) in work}
        for future in concurrent.futures.as_completed(running):
            label = running[future]
            passed, seconds, output = future.result()
            print(f"whole: {label}: {'passed' if passed else 'FAILED'} ({seconds:.1f} s)", flush=True)
            if not passed:
                failures.append((label, output))
    for label, output in failures:
        tests = failed_tests(output)
        print(f"\nwhole: {label} failed (seed {seed}): {', '.join(tests) or 'see its output'}")
        print("\n".join(output.splitlines()[-40:]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
