/* SPDX-FileCopyrightText: 2026 The cryptline developers */
/* SPDX-License-Identifier: MIT */

/* The exec floor: a dynamically linked program that does nothing but exit. */
int main(void)
{
    return 0;
}
