# -*- coding: utf-8 -*-
# Shared by the orva.installer modules: finds orva-install, builds its
# selection arguments and reads the JSON it prints or writes. Secrets never
# pass through here: the database logins live in the deployment file that
# orva-install reads itself.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

import json
import re

# orva-install's documented exit statuses.
EXIT_SUCCESS = 0
EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_CATALOGUE = 3
EXIT_DATABASE = 4
EXIT_CANCELLED = 5
EXIT_ROOT_BUSY = 6
EXIT_PLAN_CHANGES = 10

EXIT_MEANINGS = {
    EXIT_FAILED: "the run finished with errors",
    EXIT_USAGE: "usage error (options, module names or the deployment file)",
    EXIT_CATALOGUE: "the catalogue could not be fetched or read",
    EXIT_DATABASE: "the database connection check failed",
    EXIT_CANCELLED: "the run was cancelled",
    EXIT_ROOT_BUSY: "another installation held the install root past the lock wait; nothing was changed",
}


def find_binary(module):
    """The orva-install executable: the binary option, else the PATH."""
    binary = module.params.get("binary")
    if binary:
        return binary
    return module.get_bin_path("orva-install", required=True)


def selection_args(params):
    """--deployment, --mirror, --main and --module, as run and plan take them."""
    args = []
    if params.get("deployment"):
        args += ["--deployment", params["deployment"]]
    args += ["--mirror", params["mirror"]]
    if params.get("main") is not None:
        args += ["--main", params["main"]]
    for name in params.get("modules") or []:
        args += ["--module", name]
    return args


def parse_json(module, text, what, rc, err):
    try:
        return json.loads(text)
    except ValueError:
        module.fail_json(msg="orva-install %s printed no JSON (exit %d): %s" % (what, rc, err.strip()),
                         rc=rc, stderr=err)


def describe_exit(rc, err):
    meaning = EXIT_MEANINGS.get(rc, "unexpected exit status")
    text = err.strip()
    return "orva-install exited with %d (%s)%s" % (rc, meaning, ": " + text if text else "")


# Notices orva-install prints on standard error that are not errors.
WARNING_PREFIXES = ("warning:", "the catalogue is not verified")
PROGRAM_PREFIX = "orva-install: "
# scheme://user:password@host
ADDRESS_SECRET = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*://[^/@:]*:([^/@]*)@")


def split_stderr(err):
    """orva-install's standard error as (errors, warnings), one entry a line, without the program's prefix."""
    errors, warnings = [], []
    for line in err.splitlines():
        text = line.strip()
        if text.startswith(PROGRAM_PREFIX):
            text = text[len(PROGRAM_PREFIX):]
        if not text:
            continue
        if text.lower().startswith(WARNING_PREFIXES):
            warnings.append(text)
        else:
            errors.append(text)
    return errors, warnings


def mask_address_secrets(module, address):
    """Masks the password of a mirror address in everything the module returns or logs."""
    match = ADDRESS_SECRET.match(address or "")
    if match and match.group(1):
        module.no_log_values.add(match.group(1))
