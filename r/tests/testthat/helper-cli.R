# The command line the package is checked against: MIRVO_BINARY, as ctest
# sets it; tests that compare with it are skipped without it.
mirvo_binary <- function() {
  binary <- Sys.getenv("MIRVO_BINARY")
  if (!nzchar(binary) || !file.exists(binary)) skip("MIRVO_BINARY does not name the built mirvo program")
  normalizePath(binary)
}

# Runs the program in `dir` with `args` and gives its standard output.
run_cli <- function(dir, args) {
  binary <- mirvo_binary()
  old <- setwd(dir)
  on.exit(setwd(old))
  out <- suppressWarnings(system2(binary, args, stdout = TRUE, stderr = TRUE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) stop(paste(c(args, out), collapse = "\n"))
  out
}

fresh_dir <- function() {
  dir <- tempfile("mirvo-test-")
  dir.create(dir)
  dir
}

# The values of ERASE.ME as the summary reads them: single precision.
value_file_values <- function(dir) {
  text <- readChar(file.path(dir, "ERASE.ME"), file.size(file.path(dir, "ERASE.ME")), useBytes = TRUE)
  values <- as.numeric(strsplit(trimws(text), "[[:space:]]+")[[1]])
  mirvo:::.mirvo_as_singles(values)
}

# p and se of `mirvo pvalue --json` for one statistic, in full precision.
cli_pvalue <- function(dir, stat, dims) {
  json <- paste(run_cli(dir, c("pvalue", "TB", format(stat, digits = 17), "--dims", dims, "--json")), collapse = "")
  number <- function(key) as.numeric(sub(sprintf('.*"%s": *([-0-9.eE+]+).*', key), "\\1", json))
  c(p = number("p"), se = number("se"))
}
