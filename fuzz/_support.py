"""Shared pieces of the fuzz harnesses: decoding the raw bytes into the texts the
entry points take, and starting atheris."""
import pathlib
import sys

import atheris


def texts(data: bytes):
    """The bytes as text: strictly with lone surrogates let through (skipped when
    the bytes are not such UTF-8), and with every bad sequence replaced."""
    out = []
    try:
        out.append(data.decode("utf-8", "surrogatepass"))
    except UnicodeDecodeError:
        pass
    replaced = data.decode("utf-8", "replace")
    if not out or out[0] != replaced:
        out.append(replaced)
    return out


def has_surrogate(text: str) -> bool:
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return True
    return False


def expect_refusal(exc: BaseException, *texts_given: str):
    """Re-raises unless exc is a refusal the entry point documents: RuntimeError,
    or UnicodeEncodeError when some text given to it holds a lone surrogate."""
    if type(exc) is RuntimeError:
        return
    if type(exc) is UnicodeEncodeError and any(has_surrogate(t) for t in texts_given):
        return
    raise exc


# The extension carries no coverage instrumentation libFuzzer can see (and with
# the preloaded sanitizer runtime the Python coverage is lost too), so libFuzzer
# alone would drop every seed and grow inputs from a single byte. Each input is
# therefore also used as a list of edits to one of the seeds.
SEEDS: list[bytes] = []
TOKENS = [b"{", b"}", b"{ }", b"\n", b" ", b'"', b"\\", b"/", b"//", b"%", b":", b".", b"#",
          b"\0", b"/Common/", b"ltm pool ", b"ltm virtual ", b"ltm snatpool ",
          b"auth partition ", b"members {", b"profiles {", b"0", b"65535", b"65536",
          b"4294967296", b"-1", b"::", b"\xed\xa0\x80", b"\xff", b"[", b"]", b"=", b",",
          b"null", b"true", b"~", b"&a", b"*a", b"!!str", b"'"]


def load_seeds(argv):
    for arg in argv[1:]:
        if arg.startswith("-"):
            continue
        d = pathlib.Path(arg)
        if d.is_dir():
            SEEDS.extend(f.read_bytes() for f in sorted(d.iterdir()) if f.is_file())


def edited_seed(data: bytes) -> bytes:
    fdp = atheris.FuzzedDataProvider(data)
    out = bytearray(SEEDS[fdp.ConsumeIntInRange(0, len(SEEDS) - 1)])
    for _ in range(fdp.ConsumeIntInRange(1, 8)):
        if fdp.remaining_bytes() == 0:
            break
        op = fdp.ConsumeIntInRange(0, 4)
        at = fdp.ConsumeIntInRange(0, len(out))
        if op == 0:
            out[at:at] = TOKENS[fdp.ConsumeIntInRange(0, len(TOKENS) - 1)]
        elif op == 1:
            out[at:at] = fdp.ConsumeBytes(fdp.ConsumeIntInRange(1, 8))
        elif op == 2:
            del out[at:at + fdp.ConsumeIntInRange(1, 64)]
        elif op == 3:
            out[at:at + 1] = fdp.ConsumeBytes(1)
        else:
            end = min(len(out), at + fdp.ConsumeIntInRange(1, 256))
            out[at:at] = out[at:end] * fdp.ConsumeIntInRange(2, 4)
    return bytes(out)


def main(test_one_input):
    load_seeds(sys.argv)

    def both(data: bytes):
        test_one_input(data)
        if SEEDS:
            edited = edited_seed(data)
            try:
                test_one_input(edited)
            except BaseException:
                # the saved crash file holds the edits; show the text they made
                print(f"\n=== failing input (edited seed): {edited!r}", file=sys.stderr)
                raise

    atheris.Setup(sys.argv, both)
    atheris.Fuzz()
