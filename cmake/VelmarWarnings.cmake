# Warnings for the project's own targets (not for the framework's module sources).
add_library(velmar_warnings INTERFACE)
target_compile_options(velmar_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter)
