"""Plain-Python model of the installer's insertion and block deletion, step by step.

One deliberate difference from writing the file in place: a rewrite that fails leaves the old
text whole. The new lines are first written where nothing is lost (the null device, through
the same text layer and default encoding), so a line that cannot be written raises the same
error before the file is touched.
"""

import os


def _rewrite(file_path, new_lines):
    with open(os.devnull, "w") as trial:
        trial.writelines(new_lines)
    with open(file_path, "w") as f:
        f.writelines(new_lines)


def _add_code(copied, file_path, code_to_add, target_line):
    try:
        with open(file_path, "r") as f:
            lines = f.readlines()
        new_lines = []
        found = False
        for i, line in enumerate(lines):
            new_lines.append(line)
            if target_line in line and not found:
                if copied == 0:
                    if line.endswith("\n"):
                        new_lines[-1] = line.rstrip("\n")
                elif copied == 1:
                    if i + 1 < len(lines):
                        new_lines.append(lines[i + 1])
                elif i + 3 < len(lines):
                    new_lines.append(lines[i + 1])
                    new_lines.append(lines[i + 2])
                    new_lines.append(lines[i + 3])
                new_lines.append(code_to_add)
                found = True
        if not found:
            print(f"Target line '{target_line}' not found in file. Code not added.")
            return None
        _rewrite(file_path, new_lines)
    except Exception as e:
        print(f"An error occurred: {e}")
    return None


def add_code_after_line(file_path, code_to_add, target_line):
    return _add_code(0, file_path, code_to_add, target_line)


def add_code_after_two_lines(file_path, code_to_add, target_line):
    return _add_code(1, file_path, code_to_add, target_line)


def add_code_after_three_lines(file_path, code_to_add, target_line):
    return _add_code(3, file_path, code_to_add, target_line)


def _delete_blocks(opener, closer, file_path, start_markers):
    with open(file_path, "r") as f:
        lines = f.readlines()
    new_lines = []
    in_block = False
    count = 0
    for line in lines:
        if any(marker in line for marker in start_markers):
            in_block = True
            count = 0
        if in_block:
            count += line.count(opener) - line.count(closer)
            if count <= 0:
                in_block = False
        else:
            new_lines.append(line)
    _rewrite(file_path, new_lines)
    return None


def delete_blocks_from_html_file(file_path, start_markers):
    return _delete_blocks("<div", "</div>", file_path, start_markers)


def delete_blocks_from_js_file(file_path, start_markers):
    return _delete_blocks("{", "}", file_path, start_markers)
