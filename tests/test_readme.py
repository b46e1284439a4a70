"""The README's examples run as written: the Python tour as a doctest, the command
line sessions command by command."""
import doctest
import os
import re
import subprocess
import sys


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


def console_sessions(readme):
    """(command, expected output) for every `$ ` line of the ```console blocks."""
    for block in re.findall(r"```console\n(.*?)```", readme, flags=re.S):
        for chunk in re.split(r"^\$ ", block, flags=re.M)[1:]:
            command, _, output = chunk.partition("\n")
            yield command, output


def test_readme_command_line(root, tmp_path):
    # Run in a scratch directory that sees the examples, so that files the commands
    # write stay out of the work tree; standard error is shown with standard output.
    (tmp_path / "examples").symlink_to(root / "examples")
    env = dict(os.environ, PATH=os.path.dirname(sys.executable) + os.pathsep + os.environ["PATH"])
    sessions = list(console_sessions((root / "README.md").read_text(encoding="utf-8")))
    assert len(sessions) >= 5
    checker = doctest.OutputChecker()
    for command, expected in sessions:
        done = subprocess.run(["bash", "-c", command], cwd=tmp_path, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=120)
        got = done.stdout.decode("utf-8")
        assert checker.check_output(expected, got, doctest.ELLIPSIS), f"$ {command}\n{got}"
