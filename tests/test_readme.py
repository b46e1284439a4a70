"""The README's examples run as written."""
import doctest
import re


def test_readme_examples(root, monkeypatch):
    monkeypatch.chdir(root)
    readme = (root / "README.md").read_text(encoding="utf-8")
    blocks = re.findall(r"```python\n(.*?)```", readme, flags=re.S)
    text = "\n\n".join(blocks)
    test = doctest.DocTestParser().get_doctest(text, {}, "README.md", str(root / "README.md"), 0)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    runner.run(test)
    result = runner.summarize(verbose=False)
    assert result.attempted > 0 and result.failed == 0
