#!/usr/bin/python
# -*- coding: utf-8 -*-
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: orva_facts
short_description: Gather the ORVA modules of a mirror and their installed versions
description:
  - Runs C(orva-install list --json) on the target and returns, for every module of the mirror's catalogue that can
    be chosen, its kind, the catalogue's version, the installed version and its state, as the fact C(orva_modules).
  - Also returns C(orva_installed), a mapping from the name of every installed module to its installed version.
  - Changes nothing on the target.
version_added: "1.0.0"
author:
  - ORVA Installer developers (!UNKNOWN)
options:
  mirror:
    description:
      - C(working) or C(development) (the mirrors named in the deployment file), a mirror's base URL, or the folder
        of an offline mirror layout.
      - A password in the address is masked in everything the module returns and logs.
    type: str
    required: true
  deployment:
    description:
      - Path of the deployment settings file on the target. When omitted, C(orva-install) uses C($ORVA_DEPLOYMENT)
        or C(/etc/orva-installer/deployment.ini).
    type: path
  binary:
    description:
      - Path of the C(orva-install) executable on the target. Default is the one found on the C(PATH).
    type: path
notes:
  - Supports check mode; it gathers the same facts in both modes.
seealso:
  - module: orva.installer.orva_install
"""

EXAMPLES = r"""
- name: Read what is installed
  orva.installer.orva_facts:
    mirror: working

- name: Hosts whose Desk is older than the catalogue's
  ansible.builtin.debug:
    msg: "{{ inventory_hostname }} runs Desk {{ orva_installed.Desk | default('none') }}"
"""

RETURN = r"""
ansible_facts:
  description: The facts gathered.
  returned: always
  type: complex
  contains:
    orva_modules:
      description:
        - Every module that can be chosen, as C(orva-install list --json) prints it (C(position), C(name),
          C(description), C(kind), C(version), C(installedVersion), C(state)).
      type: list
      elements: dict
      sample: [{"name": "Desk", "kind": "main", "version": "5.2.0.0", "installedVersion": "5.2.0.0",
                "state": "up to date"}]
    orva_installed:
      description: Name to installed version of every module whose file is present under the install root.
      type: dict
      sample: {"Desk": "5.2.0.0"}
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.orva.installer.plugins.module_utils.orva_cli import (
    EXIT_SUCCESS, describe_exit, find_binary, mask_address_secrets, parse_json, split_stderr)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            mirror=dict(type="str", required=True),
            deployment=dict(type="path"),
            binary=dict(type="path"),
        ),
        supports_check_mode=True,
    )
    mask_address_secrets(module, module.params["mirror"])
    cmd = [find_binary(module), "list", "--json"]
    if module.params.get("deployment"):
        cmd += ["--deployment", module.params["deployment"]]
    cmd += ["--mirror", module.params["mirror"]]
    rc, out, err = module.run_command(cmd)
    errors, warnings = split_stderr(err)
    for warning in warnings:
        module.warn(warning)
    if rc != EXIT_SUCCESS:
        module.fail_json(msg=describe_exit(rc, "\n".join(errors)), rc=rc, stderr=err, errors=errors)
    modules = parse_json(module, out, "list", rc, err)
    installed = dict((m["name"], m["installedVersion"]) for m in modules if m.get("installedVersion"))
    module.exit_json(changed=False, ansible_facts=dict(orva_modules=modules, orva_installed=installed))


if __name__ == "__main__":
    main()
