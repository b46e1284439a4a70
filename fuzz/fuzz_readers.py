"""Record readers: from_json, from_yaml and from_toml of every class. The first
byte picks the class; the rest is the text, given to all three readers. What a
reader accepts must survive a round trip through its own writer."""
import atheris

with atheris.instrument_imports():
    from _support import expect_refusal, main, texts

from record_classes import CLASSES
FORMATS = ("json", "yaml", "toml")


@atheris.instrument_func
def TestOneInput(data: bytes):
    if not data:
        return
    cls = CLASSES[data[0] % len(CLASSES)]
    for text in texts(data[1:]):
        for fmt in FORMATS:
            read = getattr(cls, "from_" + fmt)
            try:
                record = read(text)
            except Exception as exc:
                expect_refusal(exc, text)
                continue
            out = getattr(record, "to_" + fmt)()
            again = getattr(read(out), "to_" + fmt)()
            assert again == out, (cls.__name__, fmt, text, out, again)


if __name__ == "__main__":
    main(TestOneInput)
