"""Configuration text: LTM and the four block constructors on the same input."""
import atheris

with atheris.instrument_imports():
    from _support import expect_refusal, has_surrogate, main, texts

import lbconf

BLOCKS = (lbconf.partition, lbconf.SnatPool, lbconf.Pool, lbconf.Virtual)


def written(record):
    # Writing a record that was read must never fail.
    record.to_json()
    record.to_yaml()
    record.to_toml()


@atheris.instrument_func
def TestOneInput(data: bytes):
    for text in texts(data):
        surrogate = has_surrogate(text)
        try:
            ltm = lbconf.LTM(text)
        except Exception as exc:
            expect_refusal(exc, text)
        else:
            assert not surrogate, "LTM accepted a lone surrogate"
            names = [p.name for p in ltm.partitions]
            assert "Common" in names, names
            written(ltm)
        for block in BLOCKS:
            try:
                record = block(text)
            except Exception as exc:
                expect_refusal(exc, text)
            else:
                assert not surrogate, f"{block.__name__} accepted a lone surrogate"
                written(record)


if __name__ == "__main__":
    main(TestOneInput)
