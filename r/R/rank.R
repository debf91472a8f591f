# The series of `data` as a numeric matrix with names, and the labels of
# its time index where it has one: the row names of a matrix or data frame,
# the times of a ts, the index of a zoo object.
series_of <- function(data) {
  labels <- character()
  if (inherits(data, "zoo")) {
    # zoo writes quarters as "2005 Q1"; the labels are written as a ts's are.
    labels <- gsub(" ", "", as.character(attr(data, "index")), fixed = TRUE)
    data <- unclass(data)
    attr(data, "index") <- NULL
    attr(data, "frequency") <- NULL
  } else if (stats::is.ts(data)) {
    labels <- time_labels(data)
    data <- unclass(data)
    attr(data, "tsp") <- NULL
  }
  if (is.data.frame(data)) {
    if (length(labels) == 0 && !identical(row.names(data), as.character(seq_len(nrow(data))))) {
      labels <- row.names(data)
    }
    bad <- !vapply(data, is.numeric, TRUE)
    if (any(bad)) {
      stop(sprintf("column %s is not numeric: give the series only (the time index as row names)",
                   names(data)[bad][1]), call. = FALSE)
    }
    data <- as.matrix(data)
  }
  if (is.numeric(data) && is.null(dim(data))) data <- matrix(data, ncol = 1)
  if (!is.matrix(data) || !is.numeric(data)) {
    stop("data must be a numeric matrix, a data frame of numeric columns, a ts or a zoo object", call. = FALSE)
  }
  if (length(labels) == 0 && !is.null(rownames(data))) labels <- rownames(data)
  names <- colnames(data)
  if (is.null(names)) names <- paste0("y", seq_len(ncol(data)))
  storage.mode(data) <- "double"
  list(values = unname(data), names = names, labels = labels)
}

# "1990 Q1", "2008 M3" or the decimal time, as a ts prints its times.
time_labels <- function(x) {
  f <- stats::frequency(x)
  t <- as.numeric(stats::time(x))
  if (f == 4 || f == 12) {
    year <- floor(t + 1e-8)
    cycle <- round((t - year) * f) + 1
    return(paste0(year, if (f == 4) "Q" else "M", cycle))
  }
  format(t)
}

terms_text <- function(terms, name) {
  if (is.null(terms) || length(terms) == 0) return(character())
  if (inherits(terms, "mirvo_drift")) terms <- list(terms)
  vapply(terms, function(term) {
    if (is.character(term) && length(term) == 1 && !is.na(term)) return(term)
    if (inherits(term, "mirvo_drift")) {
      p <- term$pieces
      return(paste0("(", p[, 1], ",", p[, 2], ",", p[, 3], ")", collapse = ""))
    }
    stop(sprintf("%s: give terms as text (\"constant\", \"broken_linear@0.5\", \"broken_linear@2008Q3\") or drift functions", name),
         call. = FALSE)
  }, "")
}

#' The cointegration rank test on data
#'
#' Johansen's trace and maximum-eigenvalue tests of the cointegration rank of
#' the VAR of order \code{lags} in levels, written as the error-correction
#' model, with p-values for the exact deterministic terms of the model
#' (breaks and partial systems included) from the response surfaces of
#' Mirvo's tables of that design, simulated once and kept in a cache, and,
#' with \code{bootstrap} = B, the wild (or iid) bootstrap of Cavaliere,
#' Rahbek and Taylor (2012). The rank is the one the sequential trace test
#' picks at 5 \%.
#'
#' @param data the series: a numeric matrix, a data frame, a \code{ts} or a
#'   \code{zoo} object; its time index (row names, times) names break dates.
#' @param lags K, the VAR's order in levels (urca's K; statsmodels'
#'   k_ar_diff is K - 1).
#' @param case one of "A" (no terms), "B" (restricted constant), "C"
#'   (unrestricted constant), "D" (unrestricted constant, restricted trend),
#'   "E" (unrestricted constant and trend); urca's ecdet none, const and
#'   trend are C, B and D.
#' @param unrestricted,restricted further terms: "constant", "linear",
#'   "broken_constant@AT", "broken_linear@AT" with AT a fraction of the
#'   sample or a label of the time index, or drift functions.
#' @param exogenous names of weakly exogenous series (a partial system).
#' @param bootstrap the number of bootstrap samples, 0 for none.
#' @param bootstrap_kind "wild" (Rademacher weights) or "iid".
#' @param N repetitions per cell of the design's tables.
#' @param rank the rank whose beta and alpha are estimated (default: the
#'   sequential trace test's).
#' @param seed the bootstrap's seed.
#' @param cache the folder of the kept tables (default: the user's cache).
#' @param threads the number of threads (default: every core).
#' @param progress whether the first simulation of a design's tables and
#'   the bootstrap show their progress on standard error.
#' @return An object of class \code{mirvo_rank} with \code{table} (a data
#'   frame of the CSV's columns of \command{mirvo rank}), \code{rank},
#'   \code{beta} (normalised on the first \code{rank} series),
#'   \code{alpha}, \code{omega} (the residual covariance),
#'   \code{eigenvalues}, \code{T}, \code{K}, \code{report} (the text
#'   \code{print} shows) and \code{json} (everything, as \command{mirvo rank
#'   --json} writes it).
#' @examples
#' \donttest{
#' set.seed(3)
#' x <- apply(matrix(rnorm(300), 100, 3), 2, cumsum)
#' x[, 2] <- x[, 1] + rnorm(100)
#' colnames(x) <- c("a", "b", "c")
#' rank_test(x, lags = 2, case = "C", N = 2000, cache = tempfile())
#' }
#' @export
rank_test <- function(data, lags = 2, case = NULL, unrestricted = character(), restricted = character(),
                      exogenous = character(), bootstrap = 0, bootstrap_kind = c("wild", "iid"), N = 1e5,
                      rank = NULL, seed = 1, cache = NULL, threads = NULL, progress = interactive()) {
  source <- paste(deparse(substitute(data), width.cutoff = 60L)[1], collapse = "")
  series <- series_of(data)
  if (anyNA(series$values)) {
    where <- which(is.na(series$values), arr.ind = TRUE)[1, ]
    stop(sprintf("row %d, column %s: a missing value", where[1], series$names[where[2]]), call. = FALSE)
  }
  options <- list(
    source = source,
    lags = whole_number(lags, "lags", 1, 100),
    case = if (is.null(case)) "" else match.arg(case, c("A", "B", "C", "D", "E")),
    unrestricted = terms_text(unrestricted, "unrestricted"),
    restricted = terms_text(restricted, "restricted"),
    exogenous = as.character(exogenous),
    bootstrap = whole_number(bootstrap, "bootstrap", 0, 1e6),
    bootstrap_kind = match.arg(bootstrap_kind),
    N = whole_number(N, "N", 100, 1e6),
    rank = if (is.null(rank)) -1L else whole_number(rank, "rank", 0, 17),
    progress = isTRUE(progress),
    seed = whole_number(seed, "seed", 0, .Machine$integer.max),
    cache = if (is.null(cache)) "" else normalizePath(cache, mustWork = FALSE),
    threads = thread_count(threads))
  made <- .mirvo_rank_test(series$values, series$names, series$labels, options)
  found <- jsonlite::fromJSON(made$json, simplifyVector = TRUE)
  # jsonlite makes a matrix of the rows of a JSON array of arrays.
  matrix_of <- function(rows, row_names, col_names) {
    m <- matrix(as.numeric(rows), nrow = length(row_names), ncol = length(col_names))
    dimnames(m) <- list(row_names, col_names)
    m
  }
  relations <- if (found$rank > 0) paste0("r", seq_len(found$rank)) else character()
  structure(list(
    table = utils::read.csv(text = made$csv, na.strings = ""),
    rank = found$rank,
    rank_rule = found$rank_rule,
    eigenvalues = found$eigenvalues,
    beta = if (found$rank > 0) matrix_of(found$beta, found$beta_rows, relations) else NULL,
    alpha = if (found$rank > 0) matrix_of(found$alpha, found$modelled, relations) else NULL,
    omega = matrix_of(found$covariance, found$modelled, found$modelled),
    T = found$T, K = found$K, n = found$n,
    notes = found$notes,
    report = made$report, json = made$json), class = "mirvo_rank")
}

#' @export
print.mirvo_rank <- function(x, ...) {
  cat(x$report)
  invisible(x)
}

#' @export
summary.mirvo_rank <- function(object, ...) {
  structure(object, class = c("summary.mirvo_rank", "mirvo_rank"))
}

#' @export
print.summary.mirvo_rank <- function(x, ...) {
  cat(x$report)
  cat("\nResidual covariance at rank", x$rank, ":\n")
  print(x$omega)
  invisible(x)
}

#' @export
as.data.frame.mirvo_rank <- function(x, ...) x$table

urca_case <- c(none = "C", const = "B", trend = "D")

#' p-values for the statistics of urca's ca.jo
#'
#' Maps a \code{ca.jo} result's \code{ecdet} (none, const, trend: Mirvo's
#' cases C, B and D) and \code{K} (its slot \code{lag}) to the design, and gives its statistics
#' (trace or maximum eigenvalue, as \code{type} chose) with Mirvo's
#' asymptotic p-values, standard errors and critical values beside urca's.
#' Seasonal dummies and further dummy variables are refused: their
#' distribution is not that of the design.
#'
#' @param x an object of class \code{ca.jo}.
#' @param N repetitions per cell of the design's tables.
#' @param cache the folder of the kept tables (default: the user's cache).
#' @param threads the number of threads (default: every core).
#' @return A data frame, one row per r from 0: \code{r}, \code{statistic},
#'   \code{p}, \code{se}, Mirvo's \code{cv90}, \code{cv95}, \code{cv99} and
#'   urca's \code{urca_cv90}, \code{urca_cv95}, \code{urca_cv99}.
#' @examples
#' \donttest{
#' if (requireNamespace("urca", quietly = TRUE)) {
#'   set.seed(5)
#'   x <- apply(matrix(rnorm(240), 80, 3), 2, cumsum)
#'   pvalues(urca::ca.jo(x, type = "trace", ecdet = "const", K = 2), N = 2000, cache = tempfile())
#' }
#' }
#' @export
pvalues <- function(x, N = 1e5, cache = NULL, threads = NULL) {
  if (!methods::is(x, "ca.jo")) stop("x must be a ca.jo result of the urca package", call. = FALSE)
  slot <- function(name) methods::slot(x, name)
  if (!is.null(slot("season"))) stop("ca.jo with season: seasonal dummies are not a design Mirvo simulates", call. = FALSE)
  if (!is.null(slot("dumvar"))) stop("ca.jo with dumvar: further dummy variables are not a design Mirvo simulates", call. = FALSE)
  ecdet <- slot("ecdet")
  if (!ecdet %in% names(urca_case)) stop(sprintf("ca.jo with ecdet = %s cannot be mapped", ecdet), call. = FALSE)
  tested <- rank_test(slot("x"), lags = slot("lag"), case = urca_case[[ecdet]], N = N, cache = cache,
                      threads = threads, progress = FALSE)
  which <- if (grepl("trace", slot("type"))) "trace" else "maxeig"
  p <- ncol(slot("x"))
  # urca lists r = p-1 first.
  urca_rows <- rev(seq_len(p))
  cval <- slot("cval")
  table <- tested$table
  data.frame(
    r = table$r,
    statistic = unname(rev(slot("teststat"))),
    p = table[[paste0(which, "_p")]],
    se = table[[paste0(which, "_se")]],
    cv90 = table[[paste0(which, "_cv90")]],
    cv95 = table[[paste0(which, "_cv95")]],
    cv99 = table[[paste0(which, "_cv99")]],
    urca_cv90 = unname(cval[urca_rows, 1]),
    urca_cv95 = unname(cval[urca_rows, 2]),
    urca_cv99 = unname(cval[urca_rows, 3]))
}
