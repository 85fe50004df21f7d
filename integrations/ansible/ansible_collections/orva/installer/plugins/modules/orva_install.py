#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: orva_install
short_description: Install or update ORVA modules with orva-install
description:
  - Installs the main module, every required module and the chosen optional modules of an ORVA mirror's catalogue,
    together with the catalogue's services and viewers and the log database when it is missing, by running
    C(orva-install run) on the target.
  - Reports C(changed) only when something was installed or updated; a host whose modules are all up to date is
    C(ok).
  - In check mode the module asks C(orva-install plan --json) what a run would do and changes nothing on the host.
  - Database passwords are never passed as options; they live in the deployment file that C(orva-install) reads.
version_added: "1.0.0"
author:
  - ORVA Installer developers (!UNKNOWN)
options:
  mirror:
    description:
      - C(working) or C(development) (the mirrors named in the deployment file), a mirror's base URL, or the folder
        of an offline mirror layout.
      - A password in the address (C(https://user:password@host/)) is masked in everything the module returns and
        logs, at any verbosity.
    type: str
    required: true
  main:
    description:
      - Catalogue name of the main module. Where a main module is installed already it must be that one.
    type: str
    required: true
  modules:
    description:
      - Catalogue names of the optional modules to install. Required modules are always installed.
    type: list
    elements: str
    default: []
  deployment:
    description:
      - Path of the deployment settings file on the target (install root, mirrors, database logins, network
        settings).
      - When omitted, C(orva-install) uses C($ORVA_DEPLOYMENT) or C(/etc/orva-installer/deployment.ini).
    type: path
  db_check:
    description:
      - The database connection check made before installing, as in the wizard.
      - C(false) skips the check and leaves C(ORVA.ini) as it is. C(true), like leaving the option out, checks with
        the server and database names stored in C(ORVA.ini) under the install root.
      - A dictionary chooses what to check. Its keys are C(enabled) (a boolean, C(true) when left out; C(false) is
        the same as C(false) for the whole option), C(server) (the SQL Server, C(host), C(host\instance) or C(host,port)) and
        C(database) (the database name).
    type: raw
  binary:
    description:
      - Path of the C(orva-install) executable on the target. Default is the one found on the C(PATH).
    type: path
  lock_wait:
    description:
      - Seconds to wait for another installation on the same install root to end (C(orva-install run
        --lock-wait)). When omitted, the deployment file's C([Install] LockWait) applies, else 0.
      - A root still busy after the wait fails the task with C(rc) 6 and changes nothing.
    type: int
  transaction:
    description:
      - Stage every module beside the installed product and put the whole update in place in one short commit
        (C(orva-install run --transaction)), so a failing or cancelled run leaves the product exactly as it was
        (outcome C(unchanged)) and its services stop only for the commit. It needs room for the staged modules
        beside the installed ones.
      - C(false) leaves the choice to the deployment file's C([Install] Transaction).
    type: bool
    default: true
notes:
  - Supports check mode and diff mode. In both, the diff shows per module the installed version before and the
    catalogue's version after; after a run, only for the modules the run installed or updated.
  - Warnings of C(orva-install) (the catalogue is not verified, deployment file permissions) become Ansible warnings;
    C(errors) holds errors only.
  - C(orva-install) must run as root on the target, as it writes under the install root and manages services.
seealso:
  - module: orva.installer.orva_facts
"""

EXAMPLES = r"""
- name: Install Desk with the Charts module
  orva.installer.orva_install:
    mirror: working
    main: Desk
    modules: [Charts]
    db_check:
      server: db01,1433
      database: ORVA

- name: Update from a mirror URL without the database check
  orva.installer.orva_install:
    mirror: https://mirror.example.com/orva
    main: Desk
    deployment: /etc/orva-installer/branch.ini
    db_check:
      enabled: false
  register: orva

- name: Show what was installed
  ansible.builtin.debug:
    msg: "{{ orva.outcome }}: {{ orva.rows | map(attribute='description') | list }}"

- name: Skip the database check (a boolean is enough)
  orva.installer.orva_install:
    mirror: working
    main: Desk
    db_check: false
"""

RETURN = r"""
outcome:
  description:
    - The run's outcome, C(up-to-date), C(success), C(failed), C(cancelled), or C(unchanged) (a staged run that
      failed or was cancelled and changed nothing); C(planned) in check mode.
  returned: always
  type: str
  sample: success
rows:
  description:
    - The progress table's rows. After a run, each as the run's report gives it (C(orva-install run --report)), with
      at least C(type), C(description), C(status), C(statusWord) and C(retries); in check mode, the plan's rows with
      C(type), C(name), C(description), C(action), C(version) and C(installedVersion).
  returned: always
  type: list
  elements: dict
  sample: [{"type": "dll", "description": "Reports", "status": 200, "statusWord": "done", "retries": 0},
           {"type": "viewer", "description": "Log viewer", "status": 200, "statusWord": "done", "retries": 0}]
errors:
  description: The run's errors, in the order they happened.
  returned: always
  type: list
  elements: str
  sample: []
plan:
  description: In check mode, the whole plan as C(orva-install plan --json) prints it.
  returned: check mode
  type: dict
  sample: {"changes": true, "logDatabase": "present",
           "rows": [{"type": "exe", "name": "Setup", "description": "Setup helper", "action": "install",
                     "version": "", "installedVersion": ""}]}
rc:
  description:
    - Exit status of C(orva-install run) - 0 installed or up to date, 1 finished with errors, 2 usage error,
      3 catalogue not available, 4 database check failed, 5 cancelled (SIGINT, SIGTERM or SIGHUP), 6 another
      installation held the install root past C(lock_wait).
  returned: when a run was made (not in check mode)
  type: int
  sample: 0
"""

import os

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.orva.installer.plugins.module_utils.orva_cli import (
    EXIT_PLAN_CHANGES, EXIT_SUCCESS, describe_exit, find_binary, mask_address_secrets, parse_json,
    selection_args, split_stderr)

DB_CHECK_KEYS = ("enabled", "server", "database")


def db_check_options(module):
    """db_check as a dictionary: a boolean is the same as {enabled: <it>}."""
    value = module.params["db_check"]
    if value is None:
        return None
    if isinstance(value, dict):
        unknown = sorted(set(value) - set(DB_CHECK_KEYS))
        if unknown:
            module.fail_json(msg="db_check: unknown key(s) %s; it takes %s" % (", ".join(unknown),
                                                                                 ", ".join(DB_CHECK_KEYS)))
        options = dict(value)
        try:
            options["enabled"] = module.boolean(options.get("enabled", True))
        except TypeError as e:
            module.fail_json(msg="db_check.enabled: %s" % e)
        for key in ("server", "database"):
            if options.get(key) is not None and not isinstance(options[key], str):
                module.fail_json(msg="db_check.%s must be a string" % key)
        return options
    try:
        return dict(enabled=module.boolean(value))
    except TypeError:
        module.fail_json(msg="db_check must be a boolean or a dictionary with the keys %s, not %r"
                         % (", ".join(DB_CHECK_KEYS), value))


def db_check_args(options):
    if options is None:
        return []
    if not options.get("enabled", True):
        return ["--no-db-check"]
    args = []
    if options.get("server"):
        args += ["--server", options["server"]]
    if options.get("database"):
        args += ["--database", options["database"]]
    return args


def report_changed(report):
    """Whether a run changed the host, from its report's rows.

    Format 2 names each row's final state: an installed or updated row
    changed the host (a kept, up-to-date or skipped row did not), whatever the
    outcome, so a failed or cancelled run that installed some rows before it
    stopped is changed too. Format 1 reports have no state: any row done in a
    run that was not up to date counts.
    """
    rows = report.get("rows", [])
    if report.get("formatVersion", 1) >= 2:
        return any(row_changed(row) for row in rows)
    outcome = report.get("outcome", "")
    return outcome == "success" or (
        outcome != "up-to-date" and any(row.get("statusWord") == "done" for row in rows))


def warn_all(module, warnings):
    for warning in warnings:
        module.warn(warning)


def planned_diff(rows):
    """Per module that a run would install or update: the installed version before, the catalogue's after."""
    before, after = {}, {}
    for row in rows:
        action = row.get("action")
        if action not in ("install", "update"):
            continue
        name = row.get("name") or row.get("description", "")
        before[name] = row.get("installedVersion") or ("(not installed)" if action == "install" else "(no version)")
        after[name] = row.get("version") or "(no version)"
    return dict(before=before, after=after)


def read_plan(module, binary):
    """orva-install plan --json: (exit status, document, warnings)."""
    rc, out, err = module.run_command([binary, "plan", "--json"] + selection_args(module.params))
    errors, warnings = split_stderr(err)
    if rc not in (EXIT_SUCCESS, EXIT_PLAN_CHANGES):
        warn_all(module, warnings)
        module.fail_json(msg=describe_exit(rc, "\n".join(errors)), rc=rc, stderr=err, outcome="planned",
                         rows=[], errors=errors)
    return rc, parse_json(module, out, "plan", rc, err), warnings


def plan(module, binary):
    rc, document, warnings = read_plan(module, binary)
    warn_all(module, warnings)
    result = dict(changed=rc == EXIT_PLAN_CHANGES, outcome="planned", rows=document.get("rows", []), errors=[],
                  plan=document)
    if module._diff:
        result["diff"] = planned_diff(result["rows"])
    # No rc here: Ansible counts any non-zero rc as a failure, and 10 means "changes pending".
    module.exit_json(**result)


def row_changed(row):
    """Whether a report row changed the host: installed or updated in a format 2 report, or a file whose version
    under the root is not the one found before the run (a row cancelled after its file was placed); in a format 1
    report, done and not a row that was kept."""
    if "state" in row:
        if row["state"] in ("installed", "updated"):
            return True
        if "installedVersionAfter" in row:
            return (row.get("installedVersionAfter") or "") != (row.get("installedVersion") or "")
        return False
    return row.get("statusWord") == "done" and "installedVersion" not in row


def applied_diff(plan_rows, rows):
    """The plan's diff, limited to the modules the run did change. Report rows are matched to plan rows by
    name, or by description where a report row carries no name."""
    names = dict((row.get("description"), row.get("name")) for row in plan_rows)
    changed = set()
    for row in rows:
        if row_changed(row):
            changed.add(row.get("name") or names.get(row.get("description")))
    planned = planned_diff(plan_rows)
    return dict(before=dict((k, v) for k, v in planned["before"].items() if k in changed),
                after=dict((k, v) for k, v in planned["after"].items() if k in changed))


def run(module, binary):
    plan_rows = None
    if module._diff:
        plan_rows = read_plan(module, binary)[1].get("rows", [])
    report_path = os.path.join(module.tmpdir, "orva-report.json")
    cmd = [binary, "run", "--quiet", "--report", report_path] + selection_args(module.params) \
        + db_check_args(db_check_options(module))
    if module.params.get("lock_wait") is not None:
        cmd += ["--lock-wait", str(module.params["lock_wait"])]
    if module.params.get("transaction"):
        cmd.append("--transaction")
    rc, out, err = module.run_command(cmd)
    errors, warnings = split_stderr(err)
    warn_all(module, warnings)
    report = None
    if os.path.exists(report_path):
        with open(report_path, "r", encoding="utf-8") as handle:
            report = parse_json(module, handle.read(), "run --report", rc, err)
    if report is None:
        # No report: the run ended before it began (usage, catalogue, database, a second run on the root).
        module.fail_json(msg=describe_exit(rc, "\n".join(errors)), rc=rc, stdout=out, stderr=err, changed=False,
                         outcome="failed", rows=[], errors=errors)
    outcome = report.get("outcome", "")
    rows = report.get("rows", [])
    changed = report_changed(report)
    result = dict(changed=changed, outcome=outcome, rows=rows, errors=report.get("errors", []), rc=rc)
    if plan_rows is not None:
        result["diff"] = applied_diff(plan_rows, rows)
    if rc != EXIT_SUCCESS:
        errors = result["errors"]
        summary = "; ".join(errors) if errors else describe_exit(rc, err)
        module.fail_json(msg="ORVA installation %s: %s" % (outcome or "failed", summary), stdout=out, stderr=err,
                         **result)
    module.exit_json(**result)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            mirror=dict(type="str", required=True),
            main=dict(type="str", required=True),
            modules=dict(type="list", elements="str", default=[]),
            deployment=dict(type="path"),
            db_check=dict(type="raw"),
            binary=dict(type="path"),
            lock_wait=dict(type="int"),
            transaction=dict(type="bool", default=True),
        ),
        supports_check_mode=True,
    )
    mask_address_secrets(module, module.params["mirror"])
    binary = find_binary(module)
    if module.check_mode:
        plan(module, binary)
    else:
        run(module, binary)


if __name__ == "__main__":
    main()
