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
  - ORVA Installer developers
options:
  mirror:
    description:
      - C(working) or C(development) (the mirrors named in the deployment file), a mirror's base URL, or the folder
        of an offline mirror layout.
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
      - When omitted, the check runs with the server and database names stored in C(ORVA.ini) under the install root.
    type: dict
    suboptions:
      enabled:
        description:
          - Whether to check the database connection at all. With C(false), C(ORVA.ini) is left as it is.
        type: bool
        default: true
      server:
        description:
          - SQL Server to check, C(host), C(host\\instance) or C(host,port).
        type: str
      database:
        description:
          - Database to check.
        type: str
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
notes:
  - Supports check mode.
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
"""

RETURN = r"""
outcome:
  description:
    - The run's outcome, C(up-to-date), C(success), C(failed) or C(cancelled); C(planned) in check mode.
  returned: always
  type: str
  sample: success
rows:
  description:
    - The progress table's rows. After a run, each with C(type), C(description), C(status) and C(statusWord) as in
      the run's report; in check mode, the plan's rows with their C(action).
  returned: always
  type: list
  elements: dict
  sample: [{"type": "Module", "description": "ORVA Desk", "status": 200, "statusWord": "done"}]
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
    EXIT_PLAN_CHANGES, EXIT_SUCCESS, describe_exit, find_binary, parse_json, selection_args)


def db_check_args(db_check):
    if db_check is None:
        return []
    if not db_check.get("enabled", True):
        return ["--no-db-check"]
    args = []
    if db_check.get("server"):
        args += ["--server", db_check["server"]]
    if db_check.get("database"):
        args += ["--database", db_check["database"]]
    return args


def report_changed(report):
    """Whether a run changed the host, from its report's rows.

    Format 2 names each row's final state: only an installed or updated row
    changed anything (a kept, up-to-date or skipped row did not), whatever the
    outcome, so a failed or cancelled run that installed some rows before it
    stopped is changed too. Format 1 reports have no state: any row done in a
    run that was not up to date counts.
    """
    rows = report.get("rows", [])
    if report.get("formatVersion", 1) >= 2:
        return any(row.get("state") in ("installed", "updated") for row in rows)
    outcome = report.get("outcome", "")
    return outcome == "success" or (
        outcome != "up-to-date" and any(row.get("statusWord") == "done" for row in rows))


def plan(module, binary):
    cmd = [binary, "plan", "--json"] + selection_args(module.params)
    rc, out, err = module.run_command(cmd)
    if rc not in (EXIT_SUCCESS, EXIT_PLAN_CHANGES):
        module.fail_json(msg=describe_exit(rc, err), rc=rc, stderr=err, outcome="planned", rows=[], errors=[])
    document = parse_json(module, out, "plan", rc, err)
    # No rc here: Ansible counts any non-zero rc as a failure, and 10 means "changes pending".
    module.exit_json(changed=rc == EXIT_PLAN_CHANGES, outcome="planned", rows=document.get("rows", []),
                     errors=[], plan=document)


def run(module, binary):
    report_path = os.path.join(module.tmpdir, "orva-report.json")
    cmd = [binary, "run", "--quiet", "--report", report_path] + selection_args(module.params) \
        + db_check_args(module.params["db_check"])
    if module.params.get("lock_wait") is not None:
        cmd += ["--lock-wait", str(module.params["lock_wait"])]
    rc, out, err = module.run_command(cmd)
    report = None
    if os.path.exists(report_path):
        with open(report_path, "r", encoding="utf-8") as handle:
            report = parse_json(module, handle.read(), "run --report", rc, err)
    if report is None:
        # No report: the run ended before it began (usage, catalogue, database, a second run on the root).
        module.fail_json(msg=describe_exit(rc, err), rc=rc, stdout=out, stderr=err, changed=False,
                         outcome="failed", rows=[], errors=[err.strip()] if err.strip() else [])
    outcome = report.get("outcome", "")
    rows = report.get("rows", [])
    changed = report_changed(report)
    result = dict(changed=changed, outcome=outcome, rows=rows, errors=report.get("errors", []), rc=rc)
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
            db_check=dict(type="dict", options=dict(
                enabled=dict(type="bool", default=True),
                server=dict(type="str"),
                database=dict(type="str"),
            )),
            binary=dict(type="path"),
            lock_wait=dict(type="int"),
        ),
        supports_check_mode=True,
    )
    binary = find_binary(module)
    if module.check_mode:
        plan(module, binary)
    else:
        run(module, binary)


if __name__ == "__main__":
    main()
