#' @keywords internal
#' @useDynLib mirvo, .registration = TRUE
#' @importFrom Rcpp evalCpp
"_PACKAGE"
