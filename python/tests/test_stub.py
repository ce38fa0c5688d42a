"""The type stub and the docstrings describe the module as it is."""
import ast
import inspect
import os

import tavrel


def stub():
    path = os.path.join(os.path.dirname(tavrel.__file__), "__init__.pyi")
    return ast.parse(open(path, encoding="utf-8").read())


def test_stub_names_what_the_module_has():
    tree = stub()
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            cls = getattr(tavrel, node.name)
            assert cls.__doc__, node.name
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    attr = getattr(cls, member.name)
                    assert attr.__doc__, "%s.%s has no docstring" % (node.name, member.name)
                elif isinstance(member, ast.AnnAssign):  # exception attributes
                    assert issubclass(cls, Exception)
        elif isinstance(node, ast.FunctionDef):
            fn = getattr(tavrel, node.name)
            assert fn.__doc__, node.name
            args = node.args
            want = [a.arg for a in args.args + args.kwonlyargs]
            assert list(inspect.signature(fn).parameters) == want, node.name
    named = {n.name for n in tree.body if isinstance(n, (ast.ClassDef, ast.FunctionDef))}
    assert named == set(tavrel.__all__)


def test_errors_are_python_errors():
    assert issubclass(tavrel.Error, Exception)
    assert issubclass(tavrel.FormatError, tavrel.Error)
    assert issubclass(tavrel.FormatError, ValueError)
