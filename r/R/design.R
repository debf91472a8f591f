# Designs: the deterministic terms (drift functions) and conditional
# variables of a job, held as the job file holds them: each drift function
# is up to seven pieces (y1, x2, y2) in hundredths (100 stands for 1.00).

drift_function <- function(y1, x2, y2) {
  pieces <- cbind(y1 = as.integer(y1), x2 = as.integer(x2), y2 = as.integer(y2))
  structure(list(pieces = pieces), class = "mirvo_drift")
}

whole_hundredths <- function(value, name) {
  if (!is.numeric(value) || anyNA(value) || any(!is.finite(value))) {
    stop(sprintf("%s must be finite numbers", name), call. = FALSE)
  }
  scaled <- value * 100
  whole <- round(scaled)
  # A fraction read from text (0.35) is a hair off its hundredths.
  if (any(abs(scaled - whole) > 1e-6)) {
    stop(sprintf("%s = %s is not a whole number of hundredths", name,
                 paste(format(value[abs(scaled - whole) > 1e-6]), collapse = ", ")), call. = FALSE)
  }
  whole
}

break_point <- function(at) {
  if (!is.numeric(at) || length(at) != 1) stop("at must be one number", call. = FALSE)
  b <- whole_hundredths(at, "at")
  if (b < 1 || b > 99) stop(sprintf("at = %s must lie strictly between 0 and 1", format(at)), call. = FALSE)
  b
}

#' Drift functions of a design
#'
#' The deterministic terms of a design, as functions of time over the sample
#' (0 its start, 1 its end): \code{constant()} is 1 throughout,
#' \code{linear()} runs from 0 to 1, \code{broken_constant(at)} is 0 before
#' the fraction \code{at} of the sample and 1 after it,
#' \code{broken_linear(at)} is 0 up to \code{at} and then rises by 1 over the
#' whole sample's length. \code{pieces(y1, x2, y2)} gives up to seven straight
#' pieces, each from the end \code{x2} of the piece before (0 for the first)
#' to its own \code{x2}, from the value \code{y1} to the value \code{y2}, all
#' as fractions in whole hundredths (values from -1 to 1).
#'
#' @param at the break as a fraction of the sample, strictly between 0 and 1,
#'   in whole hundredths.
#' @param y1,x2,y2 the pieces' start values, ends and end values.
#' @return A drift function (class \code{mirvo_drift}).
#' @examples
#' broken_linear(0.4)
#' pieces(y1 = c(0, 1), x2 = c(0.5, 1), y2 = c(0, 1))
#' @name drift_functions
NULL

#' @rdname drift_functions
#' @export
constant <- function() drift_function(100, 100, 100)

#' @rdname drift_functions
#' @export
linear <- function() drift_function(0, 100, 100)

#' @rdname drift_functions
#' @export
broken_constant <- function(at) {
  b <- break_point(at)
  drift_function(c(0, 100), c(b, 100), c(0, 100))
}

#' @rdname drift_functions
#' @export
broken_linear <- function(at) {
  b <- break_point(at)
  drift_function(c(0, 0), c(b, 100), c(0, 100 - b))
}

#' @rdname drift_functions
#' @export
pieces <- function(y1, x2, y2) {
  if (length(y1) != length(x2) || length(x2) != length(y2)) {
    stop("y1, x2 and y2 must have one value for each piece", call. = FALSE)
  }
  if (length(y1) < 1 || length(y1) > 7) stop("a drift function has 1 to 7 pieces", call. = FALSE)
  drift_function(whole_hundredths(y1, "y1"), whole_hundredths(x2, "x2"), whole_hundredths(y2, "y2"))
}

#' @export
print.mirvo_drift <- function(x, ...) {
  p <- x$pieces
  cat("drift function, pieces (y1, x2, y2) in hundredths:\n")
  cat(paste0("  (", p[, "y1"], ", ", p[, "x2"], ", ", p[, "y2"], ")", collapse = "\n"), "\n", sep = "")
  invisible(x)
}

as_drift <- function(term) {
  if (inherits(term, "mirvo_drift")) return(term)
  if (is.character(term) && length(term) == 1 && !is.na(term)) {
    # The terms of the command line: constant, linear, broken_constant@AT,
    # broken_linear@AT.
    parts <- strsplit(term, "@", fixed = TRUE)[[1]]
    at <- if (length(parts) == 2) suppressWarnings(as.numeric(parts[2])) else NA_real_
    made <- switch(parts[1],
      constant = if (length(parts) == 1) constant(),
      linear = if (length(parts) == 1) linear(),
      broken_constant = if (!is.na(at)) broken_constant(at),
      broken_linear = if (!is.na(at)) broken_linear(at),
      NULL)
    if (!is.null(made)) return(made)
  }
  stop(sprintf("unknown drift function %s: give \"constant\", \"linear\", \"broken_constant@AT\", \"broken_linear@AT\", or a drift function such as broken_linear(0.5) or pieces(...)",
               deparse1(term)), call. = FALSE)
}

as_group <- function(terms, name) {
  if (is.null(terms) || length(terms) == 0) return(list())
  if (inherits(terms, "mirvo_drift")) terms <- list(terms)
  if (is.character(terms)) terms <- as.list(terms)
  if (!is.list(terms)) stop(sprintf("%s must be a character vector or a list of drift functions", name), call. = FALSE)
  lapply(terms, as_drift)
}

whole_number <- function(value, name, low, high) {
  if (!is.numeric(value) || length(value) != 1 || is.na(value) || value != round(value)) {
    stop(sprintf("%s must be one whole number", name), call. = FALSE)
  }
  if (value < low || value > high) {
    stop(sprintf("%s = %s lies outside %s to %s", name, format(value, scientific = FALSE),
                 format(low, scientific = FALSE), format(high, scientific = FALSE)), call. = FALSE)
  }
  as.integer(value)
}

#' A design: deterministic terms and conditional variables
#'
#' The drift functions with unrestricted parameter (beside the lagged
#' differences of the error-correction model) and with restricted parameter
#' (in the cointegrating relations), up to three of each, and the number of
#' conditional variables of a partial system. A design that
#' \command{mirvo run} would refuse is refused here with the same reason.
#'
#' @param unrestricted,restricted drift functions: a character vector of
#'   \code{"constant"}, \code{"linear"}, \code{"broken_constant@AT"},
#'   \code{"broken_linear@AT"}, or a list of those and of
#'   \code{\link{drift_functions}}.
#' @param conditional the number of conditional variables.
#' @param fixed_start whether the generator starts from its fixed state, so
#'   that the values are the same at every run.
#' @return An object of class \code{mirvo_design}.
#' @examples
#' d <- mirvo_design(unrestricted = "constant",
#'                   restricted = list("linear", broken_linear(0.5)))
#' d
#' @export
mirvo_design <- function(unrestricted = character(), restricted = character(), conditional = 0,
                         fixed_start = TRUE) {
  if (!is.logical(fixed_start) || length(fixed_start) != 1 || is.na(fixed_start)) {
    stop("fixed_start must be TRUE or FALSE", call. = FALSE)
  }
  design <- structure(list(
    unrestricted = as_group(unrestricted, "unrestricted"),
    restricted = as_group(restricted, "restricted"),
    conditional = whole_number(conditional, "conditional", 0, 17),
    fixed_start = fixed_start,
    dims = NULL, T = NULL, N = NULL), class = "mirvo_design")
  # Checked with the smallest p-r its unrestricted functions allow: what
  # that check refuses, every p-r refuses.
  check_job(design, max(1L, length(design$unrestricted)), 400L, 10000L)
  design
}

# The job as the core's functions take it.
job_of <- function(design, dims, T, N) {
  list(
    fixed_start = design$fixed_start,
    dims = whole_number(dims, "dims", -Inf, Inf),
    T = whole_number(T, "T", -Inf, Inf),
    N = whole_number(N, "N", -Inf, Inf),
    conditional = design$conditional,
    unrestricted = lapply(design$unrestricted, function(f) f$pieces),
    restricted = lapply(design$restricted, function(f) f$pieces))
}

check_job <- function(design, dims, T, N) {
  invisible(.mirvo_check_job(job_of(design, dims, T, N)))
}

own_or <- function(given, own, default) {
  if (!is.null(given)) given else if (!is.null(own)) own else default
}

#' Job files
#'
#' \code{read_job} reads a job file NAME.IN (or NAME) into a design with its
#' p-r, T and N; a file that \command{mirvo run} would not run is refused
#' with its reason. \code{write_job} writes the job file the program would
#' write for the design (21 lines ending in CR LF), all at once: an older
#' file stays whole until the new one is complete.
#'
#' @param path the job file.
#' @param design a \code{\link{mirvo_design}}.
#' @param dims,T,N p-r, sample length and repetitions (default: the
#'   design's own, else 1, 400 and 10000).
#' @return \code{read_job}: a \code{mirvo_design}; \code{write_job}: the path
#'   written, invisibly.
#' @examples
#' path <- file.path(tempdir(), "BT.IN")
#' write_job(mirvo_design(unrestricted = "constant", restricted = "linear"), path,
#'           dims = 2, T = 100, N = 1000)
#' read_job(path)
#' @export
read_job <- function(path) {
  if (!file.exists(path) && !grepl("\\.IN$", path, ignore.case = TRUE)) path <- paste0(path, ".IN")
  contents <- read_outside_file(path, 1e6)
  job <- tryCatch(.mirvo_job_of_text(contents),
                  error = function(e) stop(sprintf("%s: %s", path, conditionMessage(e)), call. = FALSE))
  structure(list(
    unrestricted = lapply(job$unrestricted, function(p) drift_function(p[, 1], p[, 2], p[, 3])),
    restricted = lapply(job$restricted, function(p) drift_function(p[, 1], p[, 2], p[, 3])),
    conditional = job$conditional, fixed_start = job$fixed_start,
    dims = job$dims, T = job$T, N = job$N), class = "mirvo_design")
}

#' @rdname read_job
#' @export
write_job <- function(design, path, dims = NULL, T = NULL, N = NULL) {
  stopifnot(inherits(design, "mirvo_design"))
  if (!grepl("\\.IN$", path, ignore.case = TRUE)) path <- paste0(path, ".IN")
  job <- job_of(design, own_or(dims, design$dims, 1), own_or(T, design$T, 400), own_or(N, design$N, 10000))
  write_whole_file(path, .mirvo_job_file_text(job))
  invisible(path)
}

# A file the package reads is outside input: a regular file of at most
# `limit` bytes, else an error that says what it is.
read_outside_file <- function(path, limit) {
  if (!file.exists(path)) stop(sprintf("%s: no such file", path), call. = FALSE)
  if (!utils::file_test("-f", path)) stop(sprintf("%s is not a regular file", path), call. = FALSE)
  size <- file.size(path)
  if (is.na(size) || size > limit) {
    stop(sprintf("%s holds %s bytes, more than the %s such a file may have", path, format(size, big.mark = ","),
                 format(limit, big.mark = ",", scientific = FALSE)), call. = FALSE)
  }
  bytes <- readBin(path, "raw", size)
  if (any(bytes == as.raw(0))) stop(sprintf("%s is not a text file", path), call. = FALSE)
  rawToChar(bytes)
}

# Writes the text at once: an older file stays whole until the new one is
# complete, as the program replaces its files.
write_whole_file <- function(path, text) {
  directory <- dirname(path)
  if (!dir.exists(directory)) stop(sprintf("the folder %s does not exist", directory), call. = FALSE)
  temporary <- tempfile(paste0(".", basename(path)), tmpdir = directory, fileext = ".tmp")
  on.exit(if (file.exists(temporary)) unlink(temporary))
  connection <- file(temporary, "wb")
  written <- tryCatch({
    writeBin(charToRaw(text), connection)
    TRUE
  }, finally = close(connection))
  if (!isTRUE(written) || !file.rename(temporary, path)) stop(sprintf("cannot write %s", path), call. = FALSE)
}

#' @export
print.mirvo_design <- function(x, ...) {
  describe <- function(group) {
    if (length(group) == 0) return("none")
    paste(vapply(group, function(f) {
      p <- f$pieces
      paste0("(", paste(p[, 1], p[, 2], p[, 3], sep = ",", collapse = " "), ")")
    }, ""), collapse = "; ")
  }
  cat("Mirvo design\n")
  cat("  unrestricted:", describe(x$unrestricted), "\n")
  cat("  restricted:  ", describe(x$restricted), "\n")
  cat("  conditional variables:", x$conditional, "\n")
  cat("  random start:", if (x$fixed_start) "fixed" else "from the clock", "\n")
  if (!is.null(x$dims)) cat("  p-r =", x$dims, " T =", x$T, " N =", x$N, "\n")
  invisible(x)
}
