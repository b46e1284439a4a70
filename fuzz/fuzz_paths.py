"""Object paths: LtmPath and every method, the default partition taken from the
input as well (after the first NUL byte, when there is one)."""
import atheris

with atheris.instrument_imports():
    from _support import expect_refusal, has_surrogate, main, texts

from lbconf import LtmPath

# Unicode White_Space, which the constructor trims from both ends
WHITE_SPACE = ("\t\n\v\f\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200B)))
               + "\u2028\u2029\u202f\u205f\u3000")


@atheris.instrument_func
def TestOneInput(data: bytes):
    for text in texts(data):
        path_text, nul, default = text.partition("\0")
        try:
            p = LtmPath(path_text)
        except Exception as exc:
            expect_refusal(exc, path_text)
            continue
        assert not has_surrogate(path_text), "LtmPath accepted a lone surrogate"
        assert p.val() == path_text.strip(WHITE_SPACE), (path_text, p.val())
        port = p.port()
        assert port is None or (type(port) is int and 0 <= port <= 65535), port
        rd = p.rd()
        assert rd is None or (type(rd) is int and rd >= 0), rd
        partition = p.partition()
        assert partition is None or type(partition) is str, partition
        for method in (p.name, p.address):
            try:
                got = method()
            except RuntimeError:
                pass
            else:
                assert got is None or type(got) is str, (method, got)
        try:
            full = p.full_path()
        except RuntimeError:
            # only a path without a partition of its own needs a default
            assert partition is None, (path_text, partition)
        else:
            assert type(full) is str
        for given in ("Common", default) if nul else ("Common",):
            try:
                in_default = p.partition(given)
                full = p.full_path(given)
            except Exception as exc:
                # a default from the input may be refused; "Common" never is
                if given == "Common":
                    raise
                expect_refusal(exc, given)
            else:
                assert in_default is None or type(in_default) is str
                assert type(full) is str


if __name__ == "__main__":
    main(TestOneInput)
