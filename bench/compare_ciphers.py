#!/usr/bin/env python3
"""AES-256-CBC and DES-CBC through our wrappers beside `openssl speed -evp`, in one run.

Usage: bench/compare_ciphers.py [path/to/bench_ciphers] [--seconds N]

Both sides encrypt 16 KiB buffers. `openssl speed` reuses one cipher context for every buffer;
our wrappers make and release a context (and pad the message) on every call, as the shell does,
so the ratio shows what the per-call set-up and the wrapper cost. Prints one line per cipher:
our bytes per second, openssl's, and ours / openssl's.
"""
import argparse
import json
import subprocess
import sys

SIZE = 16384
CIPHERS = [
    # (our benchmark, openssl's EVP name, extra openssl options)
    ("BM_Cipher/Aes256CbcEncrypt/16384", "aes-256-cbc", []),
    ("BM_Cipher/DesCbcEncrypt/16384", "des-cbc", ["-provider", "legacy", "-provider", "default"]),
]


def ours(binary, seconds):
    names = "|".join(name for name, _, _ in CIPHERS)
    out = subprocess.run(
        [binary, f"--benchmark_filter=^({names})$", "--benchmark_format=json",
         f"--benchmark_min_time={seconds}"],
        check=True, capture_output=True, text=True, timeout=600).stdout
    return {b["name"]: b["bytes_per_second"] for b in json.loads(out)["benchmarks"]}


def openssl(evp, options, seconds):
    out = subprocess.run(
        ["openssl", "speed", *options, "-mr", "-seconds", str(seconds), "-bytes", str(SIZE),
         "-evp", evp],
        check=True, capture_output=True, text=True, timeout=600).stdout
    for line in out.splitlines():
        if line.startswith("+F:"):
            return float(line.split(":")[-1])  # bytes per second
    raise RuntimeError(f"openssl speed gave no result for {evp}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?", default="build/bench/bench_ciphers")
    parser.add_argument("--seconds", type=int, default=2, help="time per measurement")
    args = parser.parse_args()
    mine = ours(args.binary, args.seconds)
    print(f"{'cipher':<12} {'ours MB/s':>10} {'openssl MB/s':>13} {'ratio':>6}  ({SIZE}-byte messages)")
    for name, evp, options in CIPHERS:
        theirs = openssl(evp, options, args.seconds)
        print(f"{evp:<12} {mine[name] / 1e6:>10.1f} {theirs / 1e6:>13.1f} {mine[name] / theirs:>6.2f}")


if __name__ == "__main__":
    main()
