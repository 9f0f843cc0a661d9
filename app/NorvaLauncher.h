#pragma once

/// The entry point of the desktop application: one application, one Desk, one window.
struct NorvaLauncher final
{
    static int main(int argc, char *argv[]);
};
